# Each rule of scripts/check-packages, handed a copy of the release
# packages with one fault in it: a row a file of tests/bad-packages/, which
# makes the fault and says what check-packages must answer. The packages
# are made by the row "package" (tests/steps.cmake), a fixture these rows
# require, so they are in the build of the whole run alone.
if(ECHO5_WHOLE_RUN AND linux AND windows)
    file(GLOB faults CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bad-packages/*.sh)
    foreach(file ${faults})
        get_filename_component(fault ${file} NAME_WE)
        echo5_row(Rejects.Packages.${fault} rejects 20
                  sh ${CMAKE_CURRENT_SOURCE_DIR}/bad-packages.sh ${fault})
        set_tests_properties(Rejects.Packages.${fault} PROPERTIES LABELS "release;packages;run"
                             ENVIRONMENT ECHO5_PACKAGES=${PROJECT_SOURCE_DIR}/build/packages
                             FIXTURES_REQUIRED packages RESOURCE_GROUPS mem:1)
        # A row that takes a Windows package copies the prefix the package
        # checks share; without that, it boots one of its own, 1.3 GiB: one
        # at a time, they keep the first run's peak disk down.
        file(STRINGS ${file} takes_windows REGEX "win(32|64)")
        if(takes_windows)
            set_tests_properties(Rejects.Packages.${fault} PROPERTIES RESOURCE_LOCK wineprefix
                                 FIXTURES_REQUIRED "packages;wine-template")
        endif()
    endforeach()
endif()
