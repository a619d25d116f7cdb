# A broker of the caller's own and the process helpers around it; shared by the link tests and
# the link benchmark.
include_guard(GLOBAL)
add_library(broker_process STATIC ${CMAKE_CURRENT_LIST_DIR}/broker_process_posix.cpp)
target_link_libraries(broker_process PUBLIC pealwire_options)
target_sources(broker_process PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tcp_relay_posix.cpp)
