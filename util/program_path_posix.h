// Where the running program's file is, on POSIX, from what the system offers: the kernel's own
// link to it where there is one (/proc/self/exe), else the name it was started by. Parted from
// the system calls that give the sources, so that each fallback can be tried alone.
#pragma once

// What the program's path is found from; any may be null.
struct ProgramPathSources {
    const char* exe_link;   // a link to the running program's file (/proc/self/exe)
    const char* exec_name;  // the path the program was started by (the kernel's AT_EXECFN)
    const char* argv0;      // the program's name as its caller gave it (argv[0])
    const char* search;     // the folders a name without a slash is looked for in (PATH)
};

// Writes the program's full path into `buf` (room for `size` characters and the terminator),
// from the first source that names an existing file: the link as it reads, the others made
// absolute with every link resolved. A name without a slash is looked for as the shell looks
// for it, in the absolute folders of `search` only, never in the current folder. Returns its
// length; 0 when no source names it; more than `size` when it does not fit (or is longer than
// the system can name).
int program_path(const ProgramPathSources& from, char* buf, int size);
