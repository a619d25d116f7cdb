# The hardening a Debian package is built with: fortified C library calls, a stack protector,
# and relocations bound at start and then made read-only. The flags come from dpkg-buildflags
# (every hardening feature on) where it is installed, else the same flags spelt out. The build
# type keeps its own optimisation and debug information; fortifying needs the optimisation.
set(hardening_compile -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
                      -Werror=format-security)
set(hardening_link -Wl,-z,relro -Wl,-z,now)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  set(hardening_compile)
  set(hardening_link)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # The build type chooses these.
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*)$")
    if(kind STREQUAL LDFLAGS)
      list(APPEND hardening_link ${flags})
    else()
      list(APPEND hardening_compile ${flags})
    endif()
  endforeach()
endif()
foreach(flag -D_FORTIFY_SOURCE= -fstack-protector-strong -z,now)
  string(FIND "${hardening_compile};${hardening_link}" "${flag}" at)
  if(at LESS 0)
    message(FATAL_ERROR "The hardening flags lack ${flag}")
  endif()
endforeach()
list(JOIN hardening_compile " " shown_compile)
list(JOIN hardening_link " " shown_link)
message(STATUS "Hardening: ${shown_compile} ${shown_link}")
target_compile_options(pealwire_options INTERFACE ${hardening_compile})
target_link_options(pealwire_options INTERFACE ${hardening_link})
