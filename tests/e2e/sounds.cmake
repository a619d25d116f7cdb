# The synthesised sound files: format, length, headroom and attack.
add_executable(check_wav ${CMAKE_CURRENT_LIST_DIR}/check_wav.cpp)
target_link_libraries(check_wav PRIVATE pealwire_options)
# A test tool: kept out of the program's own folder.
set_target_properties(check_wav PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_test(NAME sounds_format COMMAND check_wav ${PEALWIRE_SOUND_FILES})
# The checker must not pass a file that is not a WAV recording.
add_test(NAME sounds_checker_rejects_non_wav COMMAND check_wav ${CMAKE_CURRENT_LIST_DIR}/sounds.cmake)
set_tests_properties(sounds_checker_rejects_non_wav PROPERTIES WILL_FAIL TRUE)
