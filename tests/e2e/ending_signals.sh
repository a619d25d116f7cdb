# Sourced by the terminal tests: the signals that end the program, as its own table has them
# (util/stop_signals_posix.cpp), by their shell names. Each must give the terminal back and
# end the program by the same signal; where the system lacks one, it is left out.
ending_signals=()
for name in HUP INT QUIT TERM USR1 USR2 ALRM PIPE XCPU XFSZ ABRT VTALRM PROF IO PWR STKFLT \
    RTMIN RTMIN+1 RTMAX; do
    kill -l "$name" >/dev/null 2>&1 && ending_signals+=("$name")
done

# The exit status a shell sees for a process ended by signal NAME.
status_of_signal() { echo $((128 + $(kill -l "$1"))); }
