# The man page and the shell completions as they are installed: lint-clean, and completing
# as a user types.
if(NOT CMAKE_CROSSCOMPILING)
  find_program(MANDOC_PROGRAM mandoc)
  if(MANDOC_PROGRAM)
    add_test(NAME man_page_mandoc_lint COMMAND ${MANDOC_PROGRAM} -Tlint ${PEALWIRE_MAN_PAGE_SOURCE})
  endif()
  find_program(GROFF_PROGRAM groff)
  if(GROFF_PROGRAM)
    # groff writes its warnings to standard error and still succeeds.
    add_test(NAME man_page_groff_warnings
             COMMAND sh -c "${GROFF_PROGRAM} -man -ww -z \"$1\" 2>&1 | grep . && exit 1; exit 0"
                     groff_check ${PEALWIRE_MAN_PAGE_SOURCE})
  endif()
  if(NOT MANDOC_PROGRAM AND NOT GROFF_PROGRAM)
    message(WARNING "neither mandoc nor groff found: the man page is not linted")
  endif()

  set(completion_script ${CMAKE_CURRENT_LIST_DIR}/completion.sh)
  find_program(TMUX_PROGRAM tmux)
  add_test(NAME completion_bash COMMAND bash ${completion_script} bash ${CMAKE_BINARY_DIR}/docs)
  find_program(ZSH_PROGRAM zsh)
  if(ZSH_PROGRAM AND TMUX_PROGRAM)
    add_test(NAME completion_zsh COMMAND bash ${completion_script} zsh ${CMAKE_BINARY_DIR}/docs)
    set_tests_properties(completion_zsh PROPERTIES TIMEOUT 60)
  else()
    message(WARNING "zsh or tmux not found: the zsh completion is not tested")
  endif()
endif()

# The README's `$ pealwire ...` transcripts, run against the program as the README stands when
# the test runs.
if(NOT WIN32)
  include(${CMAKE_SOURCE_DIR}/tests/support/ring_capture.cmake)
  find_program(BASH_PROGRAM bash REQUIRED)
  add_executable(readme_tests ${CMAKE_CURRENT_LIST_DIR}/readme_transcripts.cpp)
  target_link_libraries(readme_tests PRIVATE ring_capture GTest::gtest_main)
  target_compile_definitions(readme_tests PRIVATE PEALWIRE_PROGRAM="$<TARGET_FILE:pealwire>"
                             PEALWIRE_README="${CMAKE_SOURCE_DIR}/README.md"
                             PEALWIRE_BASH="${BASH_PROGRAM}")
  # A test tool: kept out of the program's own folder.
  set_target_properties(readme_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_dependencies(readme_tests pealwire pealwire_sounds)
  gtest_discover_tests(readme_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)
endif()
