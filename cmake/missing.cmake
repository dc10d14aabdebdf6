# echo5_missing(WHAT PACKAGES SKIPPED): a tool is not on this machine. A plain
# build says so in one line and goes on without what needs it; a strict one
# (ECHO5_STRICT, as in the ci presets) stops, so CI can never pass by having
# quietly built less.
function(echo5_missing what packages skipped)
    if(ECHO5_STRICT)
        message(FATAL_ERROR "echo5: ${what} not found, needed for ${skipped}; "
                            "install Debian's ${packages} (scripts/deps does)")
    endif()
    message(STATUS "echo5: no ${what}, so no ${skipped} (Debian: ${packages})")
endfunction()
