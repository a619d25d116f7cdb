# Time the SDL sound service takes to read and decode a strike's sound file: a minute's
# recording against a 2 s one and the bell. Prints figures; not a test.
#   cmake --build --preset default --target bench_sound_file
if(NOT WIN32)
  find_package(SDL2 REQUIRED)
  add_executable(sound_file_bench ${CMAKE_CURRENT_LIST_DIR}/sound_file_bench.cpp
                 ${CMAKE_SOURCE_DIR}/bells/sound_decode_sdl.cpp ${CMAKE_SOURCE_DIR}/bells/wav_read.cpp
                 ${CMAKE_SOURCE_DIR}/bells/wav_write.cpp
                 ${CMAKE_SOURCE_DIR}/util/read_file_posix.cpp)
  target_link_libraries(sound_file_bench PRIVATE pealwire_options SDL2::SDL2)
  # A benchmark tool: kept out of the program's own folder.
  set_target_properties(sound_file_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_target(bench_sound_file
                    COMMAND sound_file_bench $<TARGET_FILE_DIR:pealwire>/ding.wav
                    DEPENDS sound_file_bench pealwire_sounds
                    USES_TERMINAL
                    COMMENT "Measuring the read and decode of a strike's sound file")
endif()
