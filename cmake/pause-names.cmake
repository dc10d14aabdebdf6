# Windows' command interpreter ignores case, so the programs people port
# call "pause" and "Pause" as often as "PAUSE"; a Linux shell does not, so
# those names are links to the one program (and to its manual page), in the
# build tree and wherever it is installed.
set(ECHO5_PAUSE_NAMES pause Pause)

# echo5_install_pause_names(DIR FILE): a link to FILE, whose name holds
# "PAUSE", for each other name, in DIR under the install prefix.
function(echo5_install_pause_names dir file)
    foreach(name ${ECHO5_PAUSE_NAMES})
        string(REPLACE PAUSE ${name} link ${file})
        install(CODE "set(NAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}/${link}\")
            set(TARGET ${file})
            include(\"${PROJECT_SOURCE_DIR}/cmake/link.cmake\")")
    endforeach()
endfunction()
