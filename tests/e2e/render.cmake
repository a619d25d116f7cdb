# Rendering into a WAV file end to end: failures, standard output, speed, no sound device.
if(NOT WIN32)
  include(${CMAKE_SOURCE_DIR}/tests/support/wav_corpus.cmake)
  add_executable(render_tests ${CMAKE_CURRENT_LIST_DIR}/render_file.cpp)
  target_link_libraries(render_tests PRIVATE ring_capture wav_corpus GTest::gtest_main)
  target_compile_definitions(render_tests PRIVATE PEALWIRE_PROGRAM="$<TARGET_FILE:pealwire>")
  # A test tool: kept out of the program's own folder.
  set_target_properties(render_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_dependencies(render_tests pealwire pealwire_sounds)
  gtest_discover_tests(render_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 60)
endif()
