# The Windows installer's helper, path-entry.exe, which edits the system
# PATH for it (packaging/path-entry.cpp): built in each Windows build
# beside echo5.exe, by the same compiler with the same flags, and never
# installed, as scripts/package hands it to makensis, which puts it in the
# installer and its uninstaller only. A GUI program to Windows, so that an
# installer run by hand flashes no console window as it starts it.
if(WIN32)
    add_executable(path-entry ${PROJECT_SOURCE_DIR}/packaging/path-entry.cpp)
    target_link_libraries(path-entry PRIVATE echo5_flags echo5_runtime advapi32 shell32 user32)
    target_link_options(path-entry PRIVATE LINKER:--subsystem,windows)
    set_target_properties(path-entry PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()
