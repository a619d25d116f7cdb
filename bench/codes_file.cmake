# Time the real program takes to read a codes file, from a few codes to the most a file may
# hold and to 1 MB. Prints figures; not a test.
#   cmake --build --preset default --target bench_codes_file
if(NOT WIN32)
  include(${CMAKE_SOURCE_DIR}/tests/support/ring_capture.cmake)
  add_executable(codes_file_bench ${CMAKE_CURRENT_LIST_DIR}/codes_file_bench.cpp)
  target_link_libraries(codes_file_bench PRIVATE ring_capture)
  # A benchmark tool: kept out of the program's own folder.
  set_target_properties(codes_file_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_target(bench_codes_file
                    COMMAND codes_file_bench $<TARGET_FILE:pealwire>
                    DEPENDS codes_file_bench pealwire
                    USES_TERMINAL
                    COMMENT "Measuring the reading of codes files")
endif()
