// The program's own file and the platform's path conventions.
#pragma once

// Longest path the platform's buffers hold, in characters, without the terminator.
int path_limit();

// The separator the platform puts between a directory and a file name.
char path_separator();

// Writes the full path of the running executable into `buf` (room for `size` characters and
// the terminator). Returns its length; 0 on failure; more than `size` when it did not fit.
int module_file_name(char* buf, int size);
