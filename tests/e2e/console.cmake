# The help page and the console layer of the real program: in a tmux pane, into a pipe, with
# no terminal at all, and the console primitives' failure paths.
if(NOT WIN32)
  add_executable(console_probe ${CMAKE_CURRENT_LIST_DIR}/console_probe.cpp)
  target_link_libraries(console_probe PRIVATE pealwire_core pealwire_files pealwire_platform)
  # A test tool: kept out of the program's own folder.
  set_target_properties(console_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

  # The real keyboard on a pseudo-terminal of a child's own.
  include(${CMAKE_SOURCE_DIR}/tests/support/ring_capture.cmake)
  add_executable(keyboard_tests ${CMAKE_CURRENT_LIST_DIR}/keyboard_resume.cpp)
  target_link_libraries(keyboard_tests PRIVATE pealwire_core pealwire_files pealwire_platform
                        ring_capture GTest::gtest_main)
  set_target_properties(keyboard_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  gtest_discover_tests(keyboard_tests DISCOVERY_MODE PRE_TEST)

  set(console_script ${CMAKE_CURRENT_LIST_DIR}/console_terminal.sh)
  find_program(TMUX_PROGRAM tmux)
  if(TMUX_PROGRAM)
    foreach(case pager no_colour dumb control_text interrupt signals suspend no_keyboard probe odd_keys wide)
      add_test(NAME console_tmux_${case}
               COMMAND bash ${console_script} ${case} $<TARGET_FILE:pealwire>
                       $<TARGET_FILE:console_probe>)
      set_tests_properties(console_tmux_${case} PROPERTIES TIMEOUT 120)
    endforeach()
  else()
    message(WARNING "tmux not found: the terminal tests of the help page are left out")
  endif()

  set(console_plain ${CMAKE_CURRENT_LIST_DIR}/console_plain.sh)
  foreach(case pipe pipe_ascii no_terminal order write_full write_closed caption printf_cut
               fill)
    add_test(NAME console_plain_${case}
             COMMAND bash ${console_plain} ${case} $<TARGET_FILE:pealwire>
                     $<TARGET_FILE:console_probe>)
    set_tests_properties(console_plain_${case} PROPERTIES TIMEOUT 60)
  endforeach()
endif()
