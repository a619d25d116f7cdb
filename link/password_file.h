// The file a broker password may be kept in, read where the broker settings are made.
#pragma once

#include <cstddef>
#include <string>

// The first `limit` bytes of the password file `path` (all of a shorter one), refused when
// anyone but its owner may read it or, where modes say so, write it.
bool read_password_file(const std::string& path, std::size_t limit, std::string* start,
                        std::string* error);
