# Each rule of scripts/check-packages, handed a copy of the release
# packages with one fault in it: a row a file of tests/bad-packages/, which
# makes the fault and says what check-packages must answer. The packages
# are made after this build's tests have run, so these rows wait for them:
# scripts/test runs them (label "packages") once scripts/package has, and
# without ECHO5_PACKAGES they are skipped.
if(linux)
    file(GLOB faults CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bad-packages/*.sh)
    foreach(file ${faults})
        get_filename_component(fault ${file} NAME_WE)
        add_test(NAME Rejects.Packages.${fault}
                 COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/bad-packages.sh ${fault})
        set_tests_properties(Rejects.Packages.${fault} PROPERTIES LABELS "release;packages"
                             SKIP_RETURN_CODE 77)
        # A row that takes a Windows package boots a Wine prefix of its own,
        # 1.3 GiB: one at a time, they keep the first run's peak disk down.
        file(STRINGS ${file} takes_windows REGEX "win(32|64)")
        if(takes_windows)
            set_tests_properties(Rejects.Packages.${fault} PROPERTIES RESOURCE_LOCK wineprefix)
        endif()
    endforeach()
endif()
