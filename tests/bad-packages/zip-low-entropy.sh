# shellcheck shell=sh
# The 64-bit exe as a linker that drops --high-entropy-va makes it: the
# HIGH_ENTROPY_VA bit (0x20) of its DllCharacteristics, the low byte of
# the field, 70 bytes into the optional header, cleared.
expect 'win64\.zip: echo5\.exe lacks high-entropy address randomisation;'
take win64
# shellcheck disable=SC2016 # expanded where archive_edit runs it
archive_edit win64 windows '
    pe=$(od -An -v -tu1 -j 60 -N 4 echo5.exe | awk "{ print \$1 + 256 * \$2 + 65536 * \$3 + 16777216 * \$4 }")
    at=$((pe + 24 + 70))
    low=$(od -An -tu1 -j "$at" -N 1 echo5.exe | tr -d " ")
    printf "\\$(printf %o $((low & 223)))" | dd of=echo5.exe bs=1 seek="$at" conv=notrunc 2>/dev/null'
