# cmake -DNAME=LINK -DTARGET=FILE -P link.cmake, or include()d with both
# set: LINK made a symbolic link to TARGET (a name in LINK's folder). Where
# LINK already names something else, it is left alone: on a file system
# that ignores case, "pause" is PAUSE itself, and a link there would
# replace the program with a link to itself.
if(IS_SYMLINK "${NAME}" OR NOT EXISTS "${NAME}")
    file(CREATE_LINK "${TARGET}" "${NAME}" SYMBOLIC)
else()
    message(STATUS "echo5: ${NAME} is there already and not a link, so it is left as it is")
endif()
