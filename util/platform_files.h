// The program's own file and the platform's path conventions.
#pragma once

#include <cstdio>

#include "util/text.h"

// Longest path the platform's buffers hold, in characters, without the terminator.
int path_limit();

// The separator the platform puts between a directory and a file name.
char path_separator();

// Writes the full path of the running executable into `buf` (room for `size` characters and
// the terminator). Returns its length; 0 on failure; more than `size` when it did not fit.
int module_file_name(char* buf, int size);

// Standard output as a binary stream of its own, unbuffered; the program's text goes to standard
// error from now on, so it cannot mix into the stream. Null on failure.
std::FILE* take_stdout_binary();

// Looks in the folder of `path` (the current folder for a bare name) for a file whose name
// differs from the last part of `path` only in ASCII letter case, and writes that name over it;
// where several do, the first in byte order. 1 when one was found, else 0, and always 0 where
// file names ignore case already.
bool16 find_ignoring_case(char* path);

// The user's own folder for the program's files, without a trailing separator, into `buf`
// (room for `size` characters and the terminator). Returns its length; 0 when there is none;
// more than `size` when it did not fit.
int user_data_folder(char* buf, int size);

// The user's folder for the program's state (the trainer's progress), without a trailing
// separator, into `buf`, as user_data_folder. Returns 0 when there is none.
int user_state_folder(char* buf, int size);
