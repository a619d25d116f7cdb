# The Windows program's manifest, version resource and header.

# Versions in the forms the manifest (a.b.c.d) and the version resource (a,b,c,d) take.
set(PEALWIRE_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(PEALWIRE_VERSION_COMMAS
    ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
set(PEALWIRE_MANIFEST ${CMAKE_BINARY_DIR}/pealwire.manifest)
configure_file(${CMAKE_SOURCE_DIR}/app/pealwire_win32.manifest ${PEALWIRE_MANIFEST} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/app/pealwire_win32.rc.in ${CMAKE_BINARY_DIR}/pealwire.rc @ONLY)
enable_language(RC)
target_sources(pealwire PRIVATE ${CMAKE_BINARY_DIR}/pealwire.rc)
# windres sees no change of the manifest it includes without being told.
set_source_files_properties(${CMAKE_BINARY_DIR}/pealwire.rc PROPERTIES OBJECT_DEPENDS
                            ${PEALWIRE_MANIFEST})

# The newest system calls the program imports are those of Windows Vista (6.0): the header says
# so, rather than the linker's default 5.2, which would let older systems try and fail to load it.
target_link_options(pealwire PRIVATE -Wl,--major-os-version,6,--minor-os-version,0
                    -Wl,--major-subsystem-version,6,--minor-subsystem-version,0)
