# Running the program with its sound captured; shared by the sound tests and the benchmark.
include_guard(GLOBAL)
find_package(Threads REQUIRED)
add_library(ring_capture STATIC ${CMAKE_CURRENT_LIST_DIR}/ring_capture.cpp)
target_link_libraries(ring_capture PUBLIC pealwire_options Threads::Threads)
# The memory bounds of the program's own peak differ by build.
target_compile_definitions(ring_capture PUBLIC
                           PEALWIRE_SANITIZED=$<IF:$<BOOL:${PEALWIRE_SANITIZE}>,1,0>)
