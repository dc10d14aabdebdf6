# The Windows programs' suites, under Wine. One persistent, booted
# wineserver for all the Windows cases: otherwise the first case starts
# one, whose helpers hold its output pipe open and make every case wait
# seconds after the program has ended. The prefix runs both 32- and 64-bit
# programs.
set(prefix ${CMAKE_CURRENT_BINARY_DIR}/wineprefix)
foreach(step start stop)
    echo5_row(wine_${step} - 30 ${CMAKE_COMMAND} -E env WINEPREFIX=${prefix} WINEDEBUG=fixme-all
              sh ${CMAKE_CURRENT_SOURCE_DIR}/wine.sh ${step} ${WINESERVER} ${WINEBOOT})
endforeach()
# In the whole run the prefix is a copy of the template the package checks
# share (tests/steps.cmake), so the template's check waits for wine_stop.
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine FIXTURES_REQUIRED wine-template
                     LABELS "release;wine")
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine FIXTURES_REQUIRED wine-template
                     LABELS "release;wine")
foreach(target ${windows})
    get_property(exe GLOBAL PROPERTY ECHO5_${target}_PROGRAMS)
    get_property(processor GLOBAL PROPERTY ECHO5_${target}_PROCESSOR)
    get_property(triplet GLOBAL PROPERTY ECHO5_${target}_TRIPLET)
    get_property(tools GLOBAL PROPERTY ECHO5_${target}_TOOLS)
    set(pe64 0)
    if(processor MATCHES "64")
        set(pe64 1)
    endif()
    add_executable(echo5_tests_${target} echo_test.cpp)
    target_link_libraries(echo5_tests_${target} PRIVATE echo5_child)
    target_compile_definitions(echo5_tests_${target} PRIVATE
        ECHO5_EXE="${exe}" WINE="${WINE}" WINEPREFIX_DIR="${prefix}"
        OBJDUMP="${tools}/${triplet}-objdump" WINDRES="${tools}/${triplet}-windres"
        ECHO5_VERSION="${PROJECT_VERSION}" ECHO5_PE64=${pe64})
    add_dependencies(echo5_tests_${target} echo5_${target})
    echo5_discover(echo5_tests_${target} "${target}:" "release;wine"
                   PROPERTIES FIXTURES_REQUIRED wine)
endforeach()
