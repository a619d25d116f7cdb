# The sound service end to end: the real program rings through SDL's disk driver into a FIFO
# read at the nominal sample rate.
if(NOT WIN32)
  include(${CMAKE_SOURCE_DIR}/tests/support/ring_capture.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/support/wav_corpus.cmake)
  file(GLOB sound_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/sound_*.cpp)
  add_executable(sound_tests ${sound_test_sources})
  target_link_libraries(sound_tests PRIVATE ring_capture wav_corpus GTest::gtest_main)
  target_compile_definitions(sound_tests PRIVATE PEALWIRE_PROGRAM="$<TARGET_FILE:pealwire>")
  # A test tool: kept out of the program's own folder.
  set_target_properties(sound_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_dependencies(sound_tests pealwire pealwire_sounds)
  gtest_discover_tests(sound_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)
endif()
