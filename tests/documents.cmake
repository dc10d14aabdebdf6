# The shell checks of what the tree says in words: the README's and
# docs/building.md's tables of machines against cmake/machines, their links,
# the README's and the manual pages' quotations of PAUSE's prompt,
# docs/testing.md's list of the test command's steps, and the version the
# manual pages, the changelog and every versioned file name give. Each is handed copies it must refuse, a row a call.

# The README's tables of machines say what cmake/machines says.
echo5_check(ReadmeMachinesMatchTable readme-machines.sh ${PROJECT_SOURCE_DIR}/README.md
            LABELS native)
# The README and docs/building.md, each with one cell of a machine's row
# changed; building.md's check reads the tree's README beside it.
echo5_rejects_edit(ReadmeUnameCell "linux-armv7l's install row" README.md
                   "s/`armv7l`/`armv6l`/" readme-machines.sh BAD)
echo5_rejects_edit(ReadmeDebianCell "linux-aarch64's install row" README.md
                   "s/echo5_\\([0-9.]*\\)_arm64.deb/echo5_\\1_aarch64.deb/" readme-machines.sh BAD)
echo5_rejects_edit(ReadmeRpmCell "linux-armv7l's install row says uname -m, Debian, RPM and Arch Linux package"
                   README.md "s/-1[.]armv7hl[.]rpm/-1.armv7l.rpm/" readme-machines.sh BAD)
echo5_rejects_edit(ReadmeArchCell "linux-armv7l's install row says uname -m, Debian, RPM and Arch Linux package"
                   README.md "s/-1-armv7h[.]pkg/-1-armv7hl.pkg/" readme-machines.sh BAD)
echo5_rejects_edit(ReadmeInstallsOnCell
                   "linux-x86_64's install row says it installs on .Debian 10" README.md
                   "/_amd64[.]deb/s/Debian 11, 12 and 13/Debian 10, 11, 12 and 13/"
                   readme-machines.sh BAD)
# A release run under qemu-user marked as installed with apt; a mark's
# meaning missing under the install table, and from docs/installing.md.
echo5_rejects_edit(ReadmeInstallsOnMark
                   "linux-aarch64's install row says it installs on .Debian 11, 12 and 13 \\[1\\]" README.md
                   "/_arm64[.]deb/s/13 \\[2\\]/13 [1]/" readme-machines.sh BAD)
echo5_rejects_edit(ReadmeMarkUnsaid "paragraph under the install table does not say .\\[3\\] not tried"
                   README.md "s/\\[3\\] not tried/[3] known/" readme-machines.sh BAD)
echo5_rejects_edit(InstallingMarkUnsaid "installing.md: does not say .\\[2\\] run under qemu-user"
                   docs/installing.md "s/\\[2\\] run under qemu-user/[2] installed under qemu-user/"
                   readme-machines.sh ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/building.md BAD)
echo5_rejects_edit(BuildingEmulatorCell "linux-riscv64's row" docs/building.md
                   "s/under `qemu-riscv64`/under `qemu-riscv32`/"
                   readme-machines.sh ${PROJECT_SOURCE_DIR}/README.md BAD)

# The README padded with blank lines to LINES lines, its last line "end",
# with its line end or without (unended): refused at 121 lines even when
# the last has no line end, which a count of line ends would miss (and a
# README of 121 whole lines holds one byte more, so it is refused by any
# count that refuses this), and taken at 120. (No ";" in the
# shell: the rows' commands are CMake lists.)
set(pad [[n=$(awk 'END { print NR }' "$1") && ( cat "$1" && yes '' | head -n "$(($2 - n - 1))" && printf end && ( [ "$3" = unended ] || echo ) ) >"$4" && exec sh "$5" "$4"]])
# echo5_padded(VAR NAME LINES END): the command making and checking it.
function(echo5_padded var name lines end)
    set(${var} sh -c ${pad} sh ${PROJECT_SOURCE_DIR}/README.md ${lines} ${end}
        ${CMAKE_CURRENT_BINARY_DIR}/bad-Readme${name}.md ${CMAKE_CURRENT_SOURCE_DIR}/readme-machines.sh
        PARENT_SCOPE)
endfunction()
echo5_padded(command TooLongUnended 121 unended)
echo5_rejects(ReadmeTooLongUnended "bad-ReadmeTooLongUnended.md: 121 lines, more than 120" ${command})
echo5_padded(command At120 120 ended)
echo5_row(ReadmeAt120Lines readme-machines 30 ${command})
set_tests_properties(ReadmeAt120Lines PROPERTIES LABELS native)

# Every relative link of the README and the guides leads somewhere, and a
# tree with a dead one is refused: a link to a file that is not there, and
# one to an anchor no heading makes.
echo5_check(LinksLeadSomewhere links.sh ${PROJECT_SOURCE_DIR} LABELS native)
# echo5_rejects_links(NAME README SAID): a tree of README alone, made at
# test time, is refused with a FAIL line matching SAID.
function(echo5_rejects_links name readme said)
    echo5_rejects(Links${name} "${said}"
                  sh -c [[rm -rf "links-$1" && mkdir "links-$1" && printf '%s\n' "$2" >"links-$1/README.md" && exec sh "$0" "links-$1"]]
                  ${CMAKE_CURRENT_SOURCE_DIR}/links.sh ${name} "${readme}")
endfunction()
echo5_rejects_links(DeadFile "[a](docs/gone.md)" "README.md:1: docs/gone.md: no such file")
echo5_rejects_links(DeadAnchor "# Building by hand\n\n[a](#building)" "README.md:3: #building: no heading")

# The README's and the manual pages' quotations of PAUSE's prompt are the
# prompt PAUSE prints; one stale in the README, or one dot too many in a
# manual page, is refused.
if(TARGET PAUSE)
    echo5_check(PromptQuotedAsPrinted prompt-quoted.sh $<TARGET_FILE:PAUSE>
                ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/man/echo5.1
                ${PROJECT_SOURCE_DIR}/man/PAUSE.1 LABELS native)
    echo5_rejects_edit(PromptStaleReadme "README[.]md: quotes PAUSE's prompt otherwise" README.md
                       "s/continue [.] [.] [.]/continue.../" prompt-quoted.sh $<TARGET_FILE:PAUSE> BAD)
    echo5_rejects_edit(PromptStalePage "PAUSE[.]1: quotes PAUSE's prompt otherwise" man/PAUSE.1
                       "0,/continue [.] [.] [.]/s//continue . . . ./" prompt-quoted.sh
                       $<TARGET_FILE:PAUSE> BAD)
endif()

# The manual pages' header lines, the changelog's newest entry, and every
# versioned file name of the README, the guides and the copyright name the
# version of scripts/version; the pages' date is that entry's. Each kind is
# refused at an older version, or at another date.
echo5_check(VersionsAreCurrent versions.sh LABELS native)
echo5_rejects_edit(VersionStalePage "echo5[.]1: its header names echo5 0[.]9" man/echo5.1
                   [[1s/"echo5 [0-9.]*"/"echo5 0.9"/]] versions.sh BAD)
echo5_rejects_edit(VersionStalePageDate "PAUSE[.]1: its header is dated 2000-01-01" man/PAUSE.1
                   "1s/ 1 [0-9-]* / 1 2000-01-01 /" versions.sh BAD)
echo5_rejects_edit(VersionStalePageText "PAUSE[.]1:[0-9]+: [(]echo5[)] 0[.]9" man/PAUSE.1
                   "s/^PAUSE (echo5) .*/PAUSE (echo5) 0.9/" versions.sh BAD)
echo5_rejects_edit(VersionStaleChangelog "changelog: its newest entry is 0[.]9" packaging/changelog
                   "1s/([^)]*)/(0.9)/" versions.sh BAD)
echo5_rejects_edit(VersionStaleCopyright "copyright:[0-9]+: echo5-0[.]9-Source" packaging/copyright
                   "s/echo5-[0-9.]*-Source/echo5-0.9-Source/" versions.sh BAD)
echo5_rejects_edit(VersionStaleReadme "README[.]md:[0-9]+: echo5_0[.]9_amd64[.]deb" README.md
                   "s/echo5_[0-9.]*_amd64[.]deb/echo5_0.9_amd64.deb/" versions.sh BAD)
echo5_rejects_edit(VersionStaleGuide "releasing[.]md:[0-9]+: echo5-0[.]9-win32[.]zip" docs/releasing.md
                   "s/echo5-[0-9.]*-win32[.]zip/echo5-0.9-win32.zip/" versions.sh BAD)
