# Linked boxes through a real mosquitto on 127.0.0.1 and a relay that delays the stream. Prints
# figures; not a test. Needs libmosquitto's development files (the benchmark is its own client).
#   cmake --build --preset default --target bench_link
if(NOT WIN32)
  find_library(PEALWIRE_MOSQUITTO_LIBRARY mosquitto)
  if(PEALWIRE_HAVE_MOSQUITTO AND PEALWIRE_MOSQUITTO_LIBRARY)
    include(${CMAKE_SOURCE_DIR}/tests/support/ring_capture.cmake)
    include(${CMAKE_SOURCE_DIR}/tests/support/broker_process.cmake)
    include(${CMAKE_SOURCE_DIR}/tests/support/tone_bell.cmake)
    find_package(Threads REQUIRED)
    add_executable(link_bench ${CMAKE_CURRENT_LIST_DIR}/link_bench.cpp)
    target_link_libraries(link_bench PRIVATE ring_capture broker_process tone_bell ${PEALWIRE_MOSQUITTO_LIBRARY}
                                             Threads::Threads)
    set_target_properties(link_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    add_custom_target(bench_link
                      COMMAND link_bench $<TARGET_FILE:pealwire>
                      DEPENDS link_bench pealwire pealwire_sounds
                      USES_TERMINAL
                      COMMENT "Measuring linked boxes through a broker and a delaying relay")
  endif()
endif()
