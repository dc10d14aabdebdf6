# Each rule of scripts/check-packages, handed a copy of the release
# packages with one fault in it. The packages are made after this build's
# tests have run, so these rows wait for them: scripts/test runs them
# (label "packages") once scripts/package has, and without ECHO5_PACKAGES
# they are skipped.
if(linux)
    set(faults
        "manifest-lacks-a-package|the manifest lists other packages"
        "stray-file|holds other files than the manifest"
        "deb-named-for-another-machine|its Debian package is echo5_0_i386.deb"
        "deb-other-architecture|Architecture is i386, not amd64"
        "deb-lintian-error|_amd64.deb: lintian"
        "deb-missing-file|_amd64.deb: the programs.*missing.*PAUSE.1.gz"
        "deb-low-depends|Depends is .libc6 \\(>= 2.2\\)., but its programs ask for"
        "deb-other-machine-programs|echo5 is for ELF32 Intel 80386"
        "deb-static-programs|echo5 is not linked to libc"
        "deb-wrong-output|_amd64.deb: unpacked, echo5 writes hello"
        "tarball-missing-file|x86_64.tar.gz: the programs.*missing.*LICENSE"
        "tarball-bad-manual-page|x86_64.tar.gz: .*NOSUCHMACRO"
        "tarball-dynamic-programs|echo5 asks for a loader"
        "tarball-other-machine-programs|echo5 is for ELF64 AArch64"
        "tarball-wrong-output|x86_64.tar.gz: run .*echo5 writes hello"
        "rpm-missing-file|x86_64.rpm: lists other files. missing: /usr/share/licenses/echo5/LICENSE.$"
        "rpm-other-arch|x86_64.rpm: name, version and Arch are .echo5 1.0.1-1 i686., not"
        "rpm-requires-a-library|x86_64.rpm: it requires more than rpm's own features"
        "rpm-dynamic-programs|x86_64.rpm: echo5 asks for a loader"
        "zip-stray-file|win32.zip holds other files"
        "zip-lf-text|win32.zip: LF line ends in README.txt"
        "zip-dead-link|win32.zip: dead links"
        "zip-other-exe-format|echo5.exe is PE32\\+ x86-64 console, not PE32 i386"
        "source-lacks-a-file|Source.tar.gz differs from the tree")
    foreach(row ${faults})
        string(REPLACE "|" ";" row "${row}")
        list(GET row 0 fault)
        list(GET row 1 pattern)
        add_test(NAME Rejects.Packages.${fault}
                 COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/bad-packages.sh ${fault} ${pattern})
        set_tests_properties(Rejects.Packages.${fault} PROPERTIES LABELS "release;packages"
                             SKIP_RETURN_CODE 77)
    endforeach()
endif()
