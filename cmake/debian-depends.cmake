# Read by CPack once the programs are built: the Debian package's Depends,
# from the glibc versions the programs themselves ask for. dpkg-shlibdeps
# cannot serve: it looks for this machine's libc, not the target's, and it
# counts the symbols a program uses, while packed relocations need the glibc
# that first read them (2.36), which only their GLIBC_ABI_DT_RELR shows.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
set(need 2.0)
foreach(program ${CPACK_ECHO5_PROGRAMS})
    execute_process(COMMAND ${CPACK_ECHO5_READELF} -VW ${program}
                    OUTPUT_VARIABLE versions COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" names "${versions}")
    if(versions MATCHES "Name: GLIBC_ABI_DT_RELR")
        list(APPEND names "Name: GLIBC_2.36")
    endif()
    foreach(name ${names})
        string(REPLACE "Name: GLIBC_" "" version ${name})
        if(version VERSION_GREATER need)
            set(need ${version})
        endif()
    endforeach()
endforeach()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${need})")
