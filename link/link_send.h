// Sending one code to other boxes and ending, as a script wants.
#pragma once

#include <string>

#include "bells/tempo.h"
#include "link/line.h"
#include "link/link_settings.h"

// The code a run sends for `code` (as the driver holds it), its strikes timed at `tempo`; false,
// with the reason, when it cannot be sent.
bool link_code_to_send(const char* code, Tempo tempo, LineCode* line_code, std::string* error);

// The status of a send the broker took that a box did not ring: not heard, gone, or dropped.
constexpr int link_not_rung_status = 3;

// Sends `code`, timed at `tempo`, to every /TO: box and ends: 0 once every box has said it rang
// the whole code, link_not_rung_status with an Error: line for each that did not, 2 with an
// Error: line when the broker could not be had or did not take the code.
int run_link_send(const LinkSettings& link, const char* code, Tempo tempo, bool debug);
