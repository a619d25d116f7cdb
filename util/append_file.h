// Adding a line to a file the program keeps for the user (the trainer's progress): the folder
// made private when missing, the line added at the end, never through a link put in the file's
// place.
#pragma once

#include <string>

// Appends `text` to the file `name` in `folder`, making the folder, private to the user, when it
// is missing (on POSIX the missing folders above it too). A link in the file's place, hard or
// symbolic, is not followed, nor anything but a regular file waited on. A file ending within a
// line gets a newline first; a write that fails part way (a full disk) is taken off again.
// False with the system's reason in `error`.
bool append_to_file(const std::string& folder, const std::string& name, const std::string& text,
                    std::string* error);
