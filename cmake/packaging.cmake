# The files installed beside the programs, and the packages CPack makes,
# named after the machine's row of cmake/machines where a toolchain file
# gave one.

set(pages man/echo5.1)
if(ECHO5_PAUSE)
    list(APPEND pages man/PAUSE.1)
endif()
# The guides the README links to, in a docs folder beside it wherever it is
# installed, so that its links hold there too.
file(GLOB guides CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)

if(WIN32)
    # Text files as a Windows user's editor expects them: .txt, CR LF.
    configure_file(README.md README.txt @ONLY NEWLINE_STYLE CRLF)
    configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
            DESTINATION .)
    # The guides keep their .md names, which README.txt's links give; their
    # own links to the README name it README.txt, as it is called here.
    foreach(guide ${guides})
        get_filename_component(name ${guide} NAME)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${guide})
        file(READ ${guide} text)
        string(REPLACE "](../README.md" "](../README.txt" text "${text}")
        file(CONFIGURE OUTPUT docs/${name} CONTENT "${text}" @ONLY NEWLINE_STYLE CRLF)
        install(FILES ${PROJECT_BINARY_DIR}/docs/${name} DESTINATION docs)
    endforeach()
elseif(ECHO5_LINK STREQUAL "debian")
    # Debian's policy: manual pages and the changelog compressed as tightly
    # as gzip can, without a timestamp so that a rebuild gives the same
    # bytes; the licence in copyright, not beside it.
    set(compressed)
    foreach(file ${pages} packaging/changelog)
        get_filename_component(name ${file} NAME)
        set(gz ${PROJECT_BINARY_DIR}/debian/${name}.gz)
        add_custom_command(OUTPUT ${gz}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
            COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/${file} > ${gz}
            DEPENDS ${file} VERBATIM)
        list(APPEND compressed ${gz})
    endforeach()
    add_custom_target(echo5_debian_files ALL DEPENDS ${compressed})
    list(FILTER compressed EXCLUDE REGEX "changelog")
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    if(ECHO5_PAUSE)
        echo5_install_pause_names(${CMAKE_INSTALL_MANDIR}/man1 PAUSE.1.gz)
    endif()
    install(FILES README.md packaging/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${guides} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
else()
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    if(ECHO5_PAUSE)
        echo5_install_pause_names(${CMAKE_INSTALL_MANDIR}/man1 PAUSE.1)
    endif()
    install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${guides} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
endif()

if(NOT PROJECT_IS_TOP_LEVEL)
    return()
endif()
set(CPACK_PACKAGE_VENDOR "The echo5 developers")
set(CPACK_PACKAGE_CONTACT "The echo5 developers <echo5@echo5.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION
    "echo5 reads five characters from standard input, skipping any white space
before each, writes them back on a line of their own, and has the shell run
PAUSE, which waits for a key, as a Windows console does.
.
This package holds echo5 and PAUSE, a small program that waits for one key
on a terminal and puts the terminal back exactly as it found it.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(ECHO5_MACHINE)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${ECHO5_MACHINE})
endif()
if(WIN32)
    set(CPACK_GENERATOR ZIP)
elseif(ECHO5_LINK STREQUAL "debian")
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    if(ECHO5_DEBIAN_ARCH)
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ECHO5_DEBIAN_ARCH})
    endif()
    set(CPACK_ECHO5_PROGRAMS ${PROJECT_BINARY_DIR}/bin/echo5)
    if(ECHO5_PAUSE)
        list(APPEND CPACK_ECHO5_PROGRAMS ${PROJECT_BINARY_DIR}/bin/PAUSE)
    endif()
    set(CPACK_ECHO5_READELF ${CMAKE_READELF})
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian-depends.cmake)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
else()
    set(CPACK_GENERATOR TGZ)
endif()
include(CPack)
# The one source tarball is scripts/package's, what Git tracks. CPack's own
# would pack the folder by other rules, build folders and all, so its
# configuration goes, and with it the package_source target.
file(REMOVE ${CMAKE_BINARY_DIR}/CPackSourceConfig.cmake)
