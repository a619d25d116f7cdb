# The help page in a real terminal: time to the first page and to turn a page (tmux needed).
if(NOT WIN32)
  add_executable(console_bench ${CMAKE_CURRENT_LIST_DIR}/console_bench.cpp)
  target_link_libraries(console_bench PRIVATE pealwire_options)
  set_target_properties(console_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_target(bench_console
                    COMMAND console_bench $<TARGET_FILE:pealwire> 30
                    DEPENDS console_bench pealwire
                    USES_TERMINAL
                    COMMENT "Help page: start and Page Down in a tmux pane")
endif()
