# Linked boxes end to end, through a real mosquitto the tests start on 127.0.0.1 (skipped where
# the broker and its clients are not installed).
if(NOT WIN32)
  include(${CMAKE_SOURCE_DIR}/tests/support/ring_capture.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/support/broker_process.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/support/wav_corpus.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/support/tone_bell.cmake)
  add_executable(link_tests ${CMAKE_CURRENT_LIST_DIR}/link_box.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/link_line.cpp)
  target_link_libraries(link_tests PRIVATE ring_capture broker_process wav_corpus tone_bell
                        GTest::gtest_main)
  target_compile_definitions(link_tests PRIVATE PEALWIRE_PROGRAM="$<TARGET_FILE:pealwire>")
  set_target_properties(link_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_dependencies(link_tests pealwire pealwire_sounds)
  gtest_discover_tests(link_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 200)
endif()
# The box at a terminal, in a tmux pane, tapping to a headless box.
find_program(TMUX_PROGRAM tmux)
find_program(MOSQUITTO_PROGRAM mosquitto PATHS /usr/sbin)
if(NOT WIN32 AND TMUX_PROGRAM AND MOSQUITTO_PROGRAM)
  add_test(NAME link_box_terminal COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/link_terminal.sh
                                          $<TARGET_FILE:pealwire> ${MOSQUITTO_PROGRAM})
  set_tests_properties(link_box_terminal PROPERTIES TIMEOUT 120)
endif()
# The README's unit for a box as a service, as systemd reads it, where systemd is installed.
find_program(SYSTEMD_ANALYZE_PROGRAM systemd-analyze)
if(NOT WIN32 AND SYSTEMD_ANALYZE_PROGRAM)
  add_test(NAME link_service_unit COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/service_unit.sh
                                          ${CMAKE_SOURCE_DIR}/README.md $<TARGET_FILE:pealwire>)
endif()
# The MQTT binding on its own, with the program's real platform files and a real broker.
if(NOT WIN32)
  add_executable(broker_binding_tests ${CMAKE_CURRENT_LIST_DIR}/broker_binding.cpp)
  target_link_libraries(broker_binding_tests PRIVATE pealwire_core pealwire_files pealwire_platform
                        ring_capture broker_process GTest::gtest_main)
  set_target_properties(broker_binding_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                        ${CMAKE_CURRENT_BINARY_DIR})
  gtest_discover_tests(broker_binding_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 200)
endif()
