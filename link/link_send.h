// Sending one code to other boxes and ending, as a script wants.
#pragma once

#include <string>

#include "bells/tempo.h"
#include "link/line.h"
#include "link/link_settings.h"

// The code a run sends for `code` (as the driver holds it), its strikes timed at `tempo`; false,
// with the reason, when it cannot be sent.
bool link_code_to_send(const char* code, Tempo tempo, LineCode* line_code, std::string* error);

// Sends `code`, timed at `tempo`, to every /TO: box and ends: 0 once the broker has acknowledged
// every one, 2 with an Error: line when it could not.
int run_link_send(const LinkSettings& link, const char* code, Tempo tempo, bool debug);
