# Rhythm fidelity, overhead and memory of the real program. Prints figures; not a test.
#   cmake --build --preset default --target bench_rhythm
if(NOT WIN32)
  include(${CMAKE_SOURCE_DIR}/tests/support/ring_capture.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/support/broker_process.cmake)
  add_executable(rhythm_bench ${CMAKE_CURRENT_LIST_DIR}/rhythm_bench.cpp)
  target_link_libraries(rhythm_bench PRIVATE ring_capture broker_process)
  # A benchmark tool: kept out of the program's own folder.
  set_target_properties(rhythm_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_target(bench_rhythm
                    COMMAND rhythm_bench $<TARGET_FILE:pealwire>
                    DEPENDS rhythm_bench pealwire pealwire_sounds
                    USES_TERMINAL
                    COMMENT "Measuring the rhythm of the real program")
endif()
