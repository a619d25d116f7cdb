# Single-pitch bells and their strikes in a mixed capture; shared by the link tests and the
# benchmark.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/ring_capture.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/wav_corpus.cmake)
add_library(tone_bell STATIC ${CMAKE_CURRENT_LIST_DIR}/tone_bell.cpp)
target_link_libraries(tone_bell PUBLIC ring_capture wav_corpus)
