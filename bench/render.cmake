# Time the real program takes to render a ring into a WAV file. Prints figures; not a test.
#   cmake --build --preset default --target bench_render
if(NOT WIN32)
  include(${CMAKE_SOURCE_DIR}/tests/support/ring_capture.cmake)
  add_executable(render_bench ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp)
  target_link_libraries(render_bench PRIVATE ring_capture)
  # A benchmark tool: kept out of the program's own folder.
  set_target_properties(render_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_target(bench_render
                    COMMAND render_bench $<TARGET_FILE:pealwire>
                    DEPENDS render_bench pealwire pealwire_sounds
                    USES_TERMINAL
                    COMMENT "Measuring the render of a ring into a WAV file")
endif()
