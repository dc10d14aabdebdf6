# The shell checks of the programs themselves: their protections, no build
# path in them, and the compiler that built each release program; each
# with a bad subject, the programs' source built as the build never
# builds it.

set(programs $<TARGET_FILE:echo5>)
if(TARGET PAUSE)
    list(APPEND programs $<TARGET_FILE:PAUSE>)
endif()
if(HARDENING_CHECK)
    echo5_check(ProgramsAreHardened hardened.sh ${programs} LABELS native
                ENVIRONMENT HARDENING_CHECK=${HARDENING_CHECK})
endif()
# Debug information included, where the tree was built is nowhere in them.
# (AddressSanitizer names each source file as the compiler was given it.)
if(NOT ECHO5_SANITIZE)
    echo5_check(ProgramsHoldNoBuildPath holds-no-path.sh ${PROJECT_SOURCE_DIR} ${programs}
                LABELS native)
endif()
# Not "emulated": it reads the programs' notes and runs none of them.
foreach(target ${linux})
    get_property(built GLOBAL PROPERTY ECHO5_${target}_PROGRAMS)
    echo5_check(${target}:BuiltByReleaseGcc built-by.sh ${release_gcc} ${built} LABELS release)
endforeach()

# echo5's source built as the build never builds it: dynamically linked,
# with no stack protector, or with its debug information naming the tree.
add_executable(echo5_unprotected ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_compile_options(echo5_unprotected PRIVATE -fno-stack-protector -fPIE)
target_link_options(echo5_unprotected PRIVATE -pie LINKER:-z,relro)
add_executable(echo5_with_path ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_compile_options(echo5_with_path PRIVATE -g)
set_target_properties(echo5_unprotected echo5_with_path PROPERTIES
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/bad)
if(HARDENING_CHECK)
    echo5_rejects(Unprotected "Stack protected"
                  sh ${CMAKE_CURRENT_SOURCE_DIR}/hardened.sh $<TARGET_FILE:echo5_unprotected>
                  ENVIRONMENT HARDENING_CHECK=${HARDENING_CHECK})
endif()
if(NOT ECHO5_SANITIZE)
    echo5_rejects(BuildPathInDebugInfo "holds"
                  sh ${CMAKE_CURRENT_SOURCE_DIR}/holds-no-path.sh ${PROJECT_SOURCE_DIR}
                  $<TARGET_FILE:echo5_with_path>)
endif()
# echo5 with the compiler notes of a GCC the lock does not name, as a
# program built or linked by another compiler carries.
find_program(OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy)
if(OBJCOPY)
    set(other ${CMAKE_CURRENT_BINARY_DIR}/bad/echo5-other-gcc)
    add_custom_command(OUTPUT ${other}
        COMMAND sh -c "printf 'GCC: (Debian 1.0-0) 1.0\\0' >\"$0\"" ${other}.comment
        COMMAND ${OBJCOPY} --remove-section .comment --add-section .comment=${other}.comment
                $<TARGET_FILE:echo5> ${other}
        DEPENDS echo5 VERBATIM)
    add_custom_target(echo5_other_gcc ALL DEPENDS ${other})
    echo5_rejects(BuiltByAnotherGcc "not GCC: \\(Debian ${release_gcc}\\)"
                  sh ${CMAKE_CURRENT_SOURCE_DIR}/built-by.sh ${release_gcc} ${other})
endif()
