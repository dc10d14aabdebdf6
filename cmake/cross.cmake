# The other machines of ECHO5_TARGETS, each beside the native build: this
# same tree configured again with the machine's toolchain file, in a
# sub-build of its own. The tests, built here, run each machine's programs
# through small scripts that start them under its emulator, so that the test
# programs never have to start a foreign binary themselves.
include(ExternalProject)
# A configured build folder sees a changed lock: it configures again, and
# then takes no toolchain unpacked for another lock. The sub-builds are
# told the lock's checksum, so they configure again with it too.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/toolchain.lock)
file(SHA256 ${PROJECT_SOURCE_DIR}/cmake/toolchain.lock ECHO5_LOCK_SHA256)

# echo5_cross(TARGET): one sub-build. What the tests need to know of it is
# kept as global properties ECHO5_<TARGET>_<WHAT>, and the target is added
# to the global list ECHO5_TESTED_TARGETS where its programs can be run.
function(echo5_cross target)
    # The toolchain file, read in this function's scope only, says which
    # compiler and emulator the machine needs.
    set(ECHO5_READING_TOOLCHAIN ON)
    include(${PROJECT_SOURCE_DIR}/cmake/${target}.cmake)
    set(system ${CMAKE_SYSTEM_NAME})
    if(NOT ECHO5_TOOLCHAIN_READY)
        echo5_missing("${ECHO5_TRIPLET}-g++" "the release toolchain, scripts/toolchain" "${target} build")
        return()
    endif()
    set(emulator)
    set(runnable ON)
    if(ECHO5_EMULATOR)
        find_program(ECHO5_${target}_EMULATOR ${ECHO5_EMULATOR})
        if(NOT ECHO5_${target}_EMULATOR)
            echo5_missing("${ECHO5_EMULATOR}" "Debian's qemu-user" "${target} tests")
            set(runnable OFF)
        endif()
        set(emulator ${ECHO5_${target}_EMULATOR} -L ${ECHO5_TOOLCHAIN}/usr/${ECHO5_TRIPLET})
    endif()

    # A multi-config generator puts each configuration's programs in a
    # folder of its own, in the sub-build as here.
    set(dir ${CMAKE_BINARY_DIR}/${target})
    if(ECHO5_MULTI_CONFIG)
        set(bin ${dir}/bin/$<CONFIG>)
        set(build_type)
    else()
        set(bin ${dir}/bin)
        set(build_type -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE})
    endif()
    if(system STREQUAL "Windows")
        set(programs ${bin}/echo5.exe)
    else()
        set(programs ${bin}/echo5)
        if(ECHO5_PAUSE)
            list(APPEND programs ${bin}/PAUSE)
        endif()
    endif()
    ExternalProject_Add(echo5_${target}
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${dir}
        CMAKE_ARGS
            -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${target}.cmake
            ${build_type}
            -DECHO5_WERROR=${ECHO5_WERROR}
            -DECHO5_PAUSE=${ECHO5_PAUSE}
            -DBUILD_TESTING=OFF
            -DECHO5_LOCK_SHA256=${ECHO5_LOCK_SHA256}
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${programs})

    # Linux programs are run through a script of the same name, which starts
    # the real one under the emulator (or as it is, where this machine runs
    # it); a PAUSE found on PATH is then such a script too.
    if(NOT system STREQUAL "Windows")
        list(JOIN emulator " " prefix)
        foreach(program ${programs})
            get_filename_component(name ${program} NAME)
            file(GENERATE OUTPUT ${dir}/run/$<CONFIG>/${name}
                 CONTENT "#!/bin/sh\nexec ${prefix} '${program}' \"$@\"\n"
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        endforeach()
        set_property(GLOBAL PROPERTY ECHO5_${target}_RUN ${dir}/run/$<CONFIG>)
    endif()
    set_property(GLOBAL PROPERTY ECHO5_${target}_SYSTEM ${system})
    set_property(GLOBAL PROPERTY ECHO5_${target}_EMULATED "${emulator}")
    set_property(GLOBAL PROPERTY ECHO5_${target}_TRIPLET ${ECHO5_TRIPLET})
    set_property(GLOBAL PROPERTY ECHO5_${target}_TOOLS ${ECHO5_TOOLCHAIN}/bin)
    set_property(GLOBAL PROPERTY ECHO5_${target}_PROCESSOR ${CMAKE_SYSTEM_PROCESSOR})
    set_property(GLOBAL PROPERTY ECHO5_${target}_PROGRAMS "${programs}")
    if(runnable)
        set_property(GLOBAL APPEND PROPERTY ECHO5_TESTED_TARGETS ${target})
    endif()
endfunction()

foreach(target ${ECHO5_OTHER_TARGETS})
    echo5_machine(${target})
    echo5_cross(${target})
endforeach()
