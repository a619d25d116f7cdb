// The command-line driver: reads the arguments, finds the sound file and rings the code.
#pragma once

// The program's whole run for an argument vector (argv[0] is the program itself); arguments
// may be rewritten in place. Returns the exit status, or ends the process for a missing sound
// file, a sound path that does not fit, or the help page.
int pealwire_main(int argc, char** argv);
