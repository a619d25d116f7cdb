# The malformed WAV files, made at run time; shared by the sound tests and the fuzzing seeds.
include_guard(GLOBAL)
add_library(wav_corpus STATIC ${CMAKE_CURRENT_LIST_DIR}/wav_corpus.cpp)
target_link_libraries(wav_corpus PUBLIC pealwire_options)
