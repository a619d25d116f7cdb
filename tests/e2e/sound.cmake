# The sound service end to end: the real program rings through SDL's disk driver.
include(${CMAKE_SOURCE_DIR}/tests/support/ring_capture.cmake)
file(GLOB sound_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/sound_*.cpp)
add_executable(sound_tests ${sound_test_sources})
target_link_libraries(sound_tests PRIVATE ring_capture GTest::gtest_main)
target_compile_definitions(sound_tests PRIVATE PEALWIRE_PROGRAM="$<TARGET_FILE:pealwire>")
add_dependencies(sound_tests pealwire)
gtest_discover_tests(sound_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)
