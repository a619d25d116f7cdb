# How late the tapper stamps a key press on a POSIX terminal. Prints figures; not a test.
#   cmake --build --preset default --target bench_key_times
if(NOT WIN32)
  add_executable(key_times_bench ${CMAKE_CURRENT_LIST_DIR}/key_times_bench.cpp)
  target_link_libraries(key_times_bench PRIVATE pealwire_core pealwire_files pealwire_platform)
  set_target_properties(key_times_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_target(bench_key_times
                    COMMAND key_times_bench 200
                    DEPENDS key_times_bench
                    USES_TERMINAL
                    COMMENT "Measuring how late key presses are stamped")
endif()
