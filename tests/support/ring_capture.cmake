# Running the program with its sound captured; shared by the sound tests and the benchmark.
include_guard(GLOBAL)
find_package(Threads REQUIRED)
add_library(ring_capture STATIC ${CMAKE_CURRENT_LIST_DIR}/ring_capture.cpp)
target_link_libraries(ring_capture PUBLIC pealwire_options Threads::Threads)
