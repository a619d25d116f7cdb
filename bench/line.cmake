# A line of boxes the program works, with a few the benchmark plays itself, on real mosquitto
# brokers on 127.0.0.1 (one, then two bridged). Prints figures; not a test. Needs
# libmosquitto's development files (the benchmark's scripted boxes are its own clients).
#   cmake --build --preset default --target bench_line
if(NOT WIN32)
  find_library(PEALWIRE_MOSQUITTO_LIBRARY mosquitto)
  if(PEALWIRE_HAVE_MOSQUITTO AND PEALWIRE_MOSQUITTO_LIBRARY)
    include(${CMAKE_SOURCE_DIR}/tests/support/ring_capture.cmake)
    include(${CMAKE_SOURCE_DIR}/tests/support/broker_process.cmake)
    find_package(Threads REQUIRED)
    # The scripted boxes' signalman and payloads are the program's own code.
    add_executable(line_bench ${CMAKE_CURRENT_LIST_DIR}/line_bench.cpp)
    target_link_libraries(line_bench PRIVATE pealwire_core pealwire_files pealwire_platform
                                             ring_capture broker_process ${PEALWIRE_MOSQUITTO_LIBRARY} Threads::Threads)
    set_target_properties(line_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    add_custom_target(bench_line
                      COMMAND line_bench $<TARGET_FILE:pealwire>
                      DEPENDS line_bench pealwire
                      USES_TERMINAL
                      COMMENT "Running a line of boxes the program works through one broker and two bridged")
  endif()
endif()
