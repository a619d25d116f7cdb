# `cmake --build --preset windows --target bench_windows`: what the Windows program adds to a
# ring's nominal sleeps under Wine, beside the native program's figure, and how closely the
# Windows program's strikes keep their schedule (seen through the stand-in winmm.dll), and how
# late the clock's sleeps wake with the high-resolution timer and on the fallback without it.
if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR AND TARGET fake_winmm)
  add_executable(windows_timer_bench ${CMAKE_SOURCE_DIR}/bench/windows_timer_bench.cpp
                 ${CMAKE_SOURCE_DIR}/tests/win32/import_patch.cpp)
  target_link_libraries(windows_timer_bench PRIVATE pealwire_core pealwire_files
                        pealwire_platform)
  set(PEALWIRE_NATIVE_PROGRAM ${CMAKE_SOURCE_DIR}/build/default/bin/pealwire
      CACHE FILEPATH "Native program to compare with; skipped when absent")
  add_custom_target(bench_windows
                    COMMAND ${CMAKE_SOURCE_DIR}/bench/windows_overhead.sh
                            ${PEALWIRE_NATIVE_PROGRAM} $<TARGET_FILE:pealwire>
                            $<TARGET_FILE:fake_winmm> ${CMAKE_CROSSCOMPILING_EMULATOR}
                    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:windows_timer_bench>
                    DEPENDS pealwire pealwire_sounds fake_winmm windows_timer_bench
                    USES_TERMINAL VERBATIM)
endif()
