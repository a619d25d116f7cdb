// The program's own file and the platform's path conventions.
#pragma once

#include <cstdio>

// Longest path the platform's buffers hold, in characters, without the terminator.
int path_limit();

// The separator the platform puts between a directory and a file name.
char path_separator();

// Writes the full path of the running executable into `buf` (room for `size` characters and
// the terminator). Returns its length; 0 on failure; more than `size` when it did not fit.
int module_file_name(char* buf, int size);

// Creates and opens a new file for writing (binary), failing when `path` already exists, so a
// name chosen for a temporary file never follows a link someone put there. Null on failure,
// with errno set.
std::FILE* create_new_file(const char* path);

// Standard output as a binary stream of its own; the program's text goes to standard error
// from now on, so it cannot mix into the stream. Null on failure.
std::FILE* take_stdout_binary();
