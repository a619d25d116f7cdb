// A box the program works: a headless box whose signalman (block/signalman.h) answers the far
// boxes of its line, offers and accepts trains and turns its commutators, over the broker, as the
// line file's running times move the trains. It rings nothing; its register is kept like any
// box's, and its log writes the codes it hears and sends and its instruments' moves.
#pragma once

#include <string>

#include "block/line_file.h"
#include "link/link_settings.h"

// Reads /LINE:'s file for the box /BOX: names: false, with the Error line's text, when it cannot
// be read or the box is none of its boxes. The box's lines (its /TO: boxes, when none are given)
// are its neighbours on the line.
bool link_read_line(LinkSettings* link, LineFile* line, std::string* error);

// The box /BOX: names on the line /LINE: names, worked by the program until SIGTERM, SIGINT or
// SIGHUP.
int run_worked_box(LinkSettings link, bool debug);
