# The real program at the edges of what the system gives it: a path too long for the kernel to
# report, a folder named like a pattern, a standard output that cannot be written, no /proc.
if(NOT WIN32)
  foreach(case long_program_path pattern_folder stdout_full stdout_closed stdout_pipe no_proc)
    add_test(NAME limits_${case}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/limits.sh ${case} $<TARGET_FILE:pealwire>)
    # 77: a case this machine cannot make (no_proc without root).
    set_tests_properties(limits_${case} PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
  endforeach()
endif()
