// The line's own register: the trains of a layout as they ran, section by section, gathered
// from the train registers its boxes keep in the state folder of this machine, so that a club
// can set them beside its timetable.
//
// A section is worked by its two boxes' codes: the box in rear offers a train by its class code,
// the box in advance accepts it by repeating that code, the box in rear sends train entering
// section (2), the box in advance train out of section (2 1). A code equal to the one the other
// end waits to have repeated is its repetition, as the regulations read it; any other is new.
// A train is followed from section to section by its class code and its order: the next train
// a box offers on of the class it was offered is the one it was offered. The registers book
// neither a train's own number nor the time below the second, so two trains of one class that
// overtake at a box, or codes of both ends booked in the same second in different registers,
// may be told apart wrongly.
#pragma once

#include <string>
#include <vector>

// One box's register as read back.
struct BoxRegisterText {
    std::string box;
    std::string text;  // the file: the header, then a line an entry
};

// A train's step in a section, in the order they come.
enum class LineStep : unsigned char { offered, accepted, entering, out_of_section };

struct LineEvent {
    std::string time;  // as the register booked it: "2026-12-17 08:56:24"
    int train = 0;     // the train's number on the line, from 1; 0 for a code no offer explains
    std::string code;  // the train's class code, "3 1 1"; "" where no train was offered
    std::string rear;  // the section: the box that offers
    std::string advance;
    LineStep step = LineStep::offered;
};

// Every step of every train the registers tell of, in time order; a train's steps in one
// second in their own order.
std::vector<LineEvent> line_events(const std::vector<BoxRegisterText>& registers);

// The rows as the command prints them, each with its newline, the header first: date, time,
// train, class (its switch, "-" for none), code ("3-1-1"), from, to, event. Tab-separated, and
// no field holds a space, so `column -t` lines them up.
std::vector<std::string> line_register_rows(const std::vector<LineEvent>& events);

// The registers of `layout` in `folder`, by box name, first by name; a file that cannot be read
// is named in `unread` with why.
std::vector<BoxRegisterText> line_registers_read(const std::string& folder,
                                                 const std::string& layout,
                                                 std::vector<std::string>* unread);
