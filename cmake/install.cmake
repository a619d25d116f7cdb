# Where an installed copy keeps its files, and the packages made from them.
if(WIN32)
  # The program and its sounds side by side, in a zip to unpack anywhere.
  install(TARGETS pealwire RUNTIME DESTINATION .)
  install(FILES ${PEALWIRE_SOUND_FILES} ${CMAKE_SOURCE_DIR}/packaging/codes.example.tsv
                ${CMAKE_SOURCE_DIR}/packaging/line.example.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME pealwire-${PROJECT_VERSION}-win64)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)
# The program finds an installed tree's sounds at ../share/pealwire from itself.
file(RELATIVE_PATH sounds_from_program ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/pealwire)
if(NOT sounds_from_program STREQUAL "../share/pealwire")
  message(WARNING "The installed program looks for its sounds in ../share/pealwire, "
                  "not in ${sounds_from_program}")
endif()
set(PEALWIRE_ZSH_COMPLETION_DIR "" CACHE STRING
    "Folder of the zsh completion below the prefix; empty chooses by the prefix")

install(TARGETS pealwire RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PEALWIRE_SOUND_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/pealwire)
# A template of the user's own codes, to copy to the user's folder as codes.tsv.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/codes.example.tsv
        DESTINATION ${CMAKE_INSTALL_DATADIR}/pealwire)
# A line of boxes with its timetable, for every box of a line to be given with /LINE:.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/line.example.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/pealwire)
install(FILES ${PEALWIRE_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PEALWIRE_BASH_COMPLETION} RENAME pealwire
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# Debian's zsh reads vendor-completions under /usr, and site-functions under any other
# prefix. The prefix is known only when installing: `cpack` and `cmake --install --prefix`
# choose it then.
install(CODE "
  set(zsh_dir [[${PEALWIRE_ZSH_COMPLETION_DIR}]])
  if(zsh_dir STREQUAL \"\" AND CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(zsh_dir [[${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions]])
  elseif(zsh_dir STREQUAL \"\")
    set(zsh_dir [[${CMAKE_INSTALL_DATADIR}/zsh/site-functions]])
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${zsh_dir}\" TYPE FILE
       FILES [[${PEALWIRE_ZSH_COMPLETION}]])
")

# `cpack -G DEB` in the build folder: a Debian package for /usr.
set(CPACK_PACKAGE_NAME pealwire)
set(CPACK_PACKAGE_VENDOR "PEALWIRE developers")
set(CPACK_PACKAGE_CONTACT "PEALWIRE developers <pealwire@example.org>"
    CACHE STRING "Maintainer of the packages")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ring British Railways block bell codes")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis comes from the summary; this is the text below it.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Rings the bell codes that British Railways signalmen send between signal\n"
       "boxes on the block telegraph bells, such as 3 1 1 or 7 5 5, with the tempo\n"
       "of an expert signalman, on a bell, a tapper key or a lever frame sound.")
# The C and C++ libraries come from dpkg-shlibdeps. SDL is loaded only when a code rings, so
# no tool sees it: without it the program rings silently.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0")
# The MQTT client is loaded only for the linked boxes, which say so when it is missing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libmosquitto1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)


# What Debian asks of every package beside its files: the copyright and a changelog,
# compressed without a time stamp.
execute_process(COMMAND date -u -R -d ${PEALWIRE_RELEASE_DATE}
                OUTPUT_VARIABLE PEALWIRE_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(PEALWIRE_CHANGELOG_DATE STREQUAL "")
  # Not GNU date: the date as it stands.
  set(PEALWIRE_CHANGELOG_DATE ${PEALWIRE_RELEASE_DATE})
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog
               @ONLY)
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
if(PEALWIRE_GZIP)
  add_custom_command(OUTPUT ${changelog}.gz COMMAND ${PEALWIRE_GZIP} -9nkf ${changelog}
                     DEPENDS ${changelog})
  add_custom_target(pealwire_changelog ALL DEPENDS ${changelog}.gz)
  set(changelog ${changelog}.gz)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The program's target brings what its install lays out beside it, so that `cmake --install`
# works after a build of the program alone (the README's quick start).
if(TARGET pealwire_docs)
  add_dependencies(pealwire pealwire_docs)
endif()
if(TARGET pealwire_changelog)
  add_dependencies(pealwire pealwire_changelog)
endif()
