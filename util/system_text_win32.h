// The system's own words for a Win32 error code, as the program's messages quote them.
#pragma once

#include <string>

// The text of error `code` without its closing full stop and line end; `subject` stands in for
// the file that some texts leave a place for ("%1"). "error N" where the system has none.
std::string system_error_text(unsigned long code, const char* subject = "it");
