# The rhythm on a real audio server, by hand and never in CI: a private PulseAudio with a null
# sink, its monitor recorded while the program rings (needs pulseaudio and pulseaudio-utils).
#   cmake --build --preset default --target bench_pulse
if(NOT WIN32)
  include(${CMAKE_SOURCE_DIR}/tests/support/ring_capture.cmake)
  add_executable(onset_deviation ${CMAKE_CURRENT_LIST_DIR}/onset_deviation.cpp)
  target_link_libraries(onset_deviation PRIVATE ring_capture)
  set_target_properties(onset_deviation PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_target(bench_pulse
                    COMMAND ${CMAKE_CURRENT_LIST_DIR}/pulse_rhythm.sh $<TARGET_FILE:pealwire>
                            $<TARGET_FILE:onset_deviation>
                    DEPENDS onset_deviation pealwire pealwire_sounds
                    USES_TERMINAL VERBATIM)
endif()
