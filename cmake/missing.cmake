# echo5_missing(WHAT HOW SKIPPED): a tool is not on this machine, and HOW
# says where it comes from. A plain build says so in one line and goes on
# without what needs it; a strict one (ECHO5_STRICT, as in the ci presets)
# stops, so CI can never pass by having quietly built less.
function(echo5_missing what how skipped)
    if(ECHO5_STRICT)
        message(FATAL_ERROR "echo5: ${what} not found, needed for ${skipped}; "
                            "install ${how} (scripts/deps does)")
    endif()
    message(STATUS "echo5: no ${what}, so no ${skipped} (${how})")
endfunction()
