# PAUSE as the programs people port call it: through system(), in each
# spelling they use, with only what `cmake --install` of this build put
# into a fresh prefix on PATH, so that the installed names are what is
# tried. The install is a row of its own, which the others need first.
if(NOT TARGET PAUSE)
    return()
endif()
set(prefix ${CMAKE_CURRENT_BINARY_DIR}/installed)
add_test(NAME PauseInstalled
         COMMAND sh -c [[rm -rf "$1" && exec "$2" --install "$3" --prefix "$1" ${4:+--config "$4"}]]
                 sh ${prefix} ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} $<CONFIG>)
set_tests_properties(PauseInstalled PROPERTIES LABELS native FIXTURES_SETUP installed)
add_executable(echo5_porter porter.cpp)
target_link_libraries(echo5_porter PRIVATE echo5_flags)
# Preloaded by the rows that race PAUSE (race.cpp), into the shell too,
# so never sanitized itself: linked after echo5_flags, so that this comes
# after its -fsanitize.
add_library(echo5_unsanitized INTERFACE)
target_compile_options(echo5_unsanitized INTERFACE -fno-sanitize=all)
target_link_options(echo5_unsanitized INTERFACE -fno-sanitize=all)
add_library(echo5_race MODULE race.cpp)
target_link_libraries(echo5_race PRIVATE echo5_flags echo5_unsanitized ${CMAKE_DL_LIBS})
add_executable(echo5_porting_tests porting_test.cpp)
target_link_libraries(echo5_porting_tests PRIVATE echo5_child)
target_compile_definitions(echo5_porting_tests PRIVATE PORTER_BIN="$<TARGET_FILE:echo5_porter>"
                           RACE_SHIM="$<TARGET_FILE:echo5_race>"
                           INSTALLED_PREFIX="${prefix}")
add_dependencies(echo5_porting_tests echo5_porter echo5_race PAUSE)
echo5_discover(echo5_porting_tests "" native PROPERTIES FIXTURES_REQUIRED installed)
