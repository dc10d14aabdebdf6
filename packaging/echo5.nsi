; The Windows installer, echo5-VERSION-MACHINE-setup.exe: the zip's files
; in Program Files\echo5 for every user, that folder on the system PATH,
; an entry in Apps and features, and an uninstaller that takes all of it
; away again. scripts/package runs the release toolchain's makensis on it
; with these defined:
;   VERSION    the project's version, as 1.0.2
;   MACHINE    win32 or win64, the machine of cmake/machines
;   PUBLISHER  who LICENSE says holds the copyright
;   COPYRIGHT  its copyright line and licence, as echo5.exe's resource has
;   FILES      an .nsh of two macros, echo5_files and echo5_delete, that
;              put the zip's files in place and delete them, one by one
;   HELPER     that machine's path-entry.exe (packaging/path-entry.cpp)
;   OUTFILE    the installer to write
Unicode true
!if ${MACHINE} == win64
    Target amd64-unicode
    !define PROGRAM_FILES $PROGRAMFILES64
!else
    Target x86-unicode
    !define PROGRAM_FILES $PROGRAMFILES32
!endif
!include LogicLib.nsh
!include "${FILES}"

; The same bytes on every build: no file's time goes in.
SetDateSave off
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\echo5"
Name "echo5 ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAM_FILES}\echo5"
ShowInstDetails show
ShowUninstDetails show
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

VIProductVersion ${VERSION}.0
VIFileVersion ${VERSION}.0
VIAddVersionKey /LANG=1033 FileDescription "echo5 ${VERSION} installer (${MACHINE})"
VIAddVersionKey /LANG=1033 FileVersion ${VERSION}
VIAddVersionKey /LANG=1033 ProductName echo5
VIAddVersionKey /LANG=1033 ProductVersion ${VERSION}
VIAddVersionKey /LANG=1033 OriginalFilename echo5-${VERSION}-${MACHINE}-setup.exe
VIAddVersionKey /LANG=1033 LegalCopyright "${COPYRIGHT}"
VIAddVersionKey /LANG=1033 CompanyName "${PUBLISHER}"

; path-entry.exe has no console to write to: what went wrong is its exit
; status, put in words here for the details pane.
!macro path_entry_failed STATUS
    ${If} ${STATUS} == 3
        DetailPrint "path-entry: the system environment's registry key cannot be opened."
    ${ElseIf} ${STATUS} == 4
        DetailPrint "path-entry: the system Path cannot be read, or is no string."
    ${ElseIf} ${STATUS} == 5
        DetailPrint "path-entry: the system Path cannot be written."
    ${Else}
        DetailPrint "path-entry.exe could not be started, or was not given add or remove and a folder."
    ${EndIf}
!macroend

; The entry as the echo5 installed before recorded it, where this install
; goes where that one was.
Var older_entry

; An echo5 installed before, of any version, is taken away first by its
; own uninstaller (a copy, which can delete the one in its folder), so that
; no file of it that this version has not is left behind, as Windows
; Installer's major upgrade does. Where it is in this install's folder, the
; PATH entry it added stays: its record is kept out of that uninstall and
; written again below, so the entry stays where PATH has it, still the
; first install's.
Section -older
    ReadRegStr $R0 HKLM "${KEY}" InstallLocation
    ${If} $R0 != ""
    ${AndIf} ${FileExists} "$R0\uninstall.exe"
        ReadRegStr $R1 HKLM "${KEY}" AddedPathEntry
        ${If} $R0 == $INSTDIR
            StrCpy $older_entry $R1
            DeleteRegValue HKLM "${KEY}" AddedPathEntry
        ${EndIf}
        InitPluginsDir
        CopyFiles /SILENT "$R0\uninstall.exe" "$PLUGINSDIR\older-uninstall.exe"
        ClearErrors
        ExecWait '"$PLUGINSDIR\older-uninstall.exe" /S _?=$R0' $0
        ${If} ${Errors}
        ${OrIf} $0 != 0
            ${If} $R1 != ""
                WriteRegStr HKLM "${KEY}" AddedPathEntry $R1
            ${EndIf}
            SetErrorLevel 2
            Abort "The echo5 installed in $R0 could not be uninstalled first (its uninstaller: $0)."
        ${EndIf}
        DetailPrint "Uninstalled the echo5 that was in $R0."
    ${EndIf}
SectionEnd

Section echo5 main
    SetOutPath $INSTDIR
    !insertmacro echo5_files
    WriteUninstaller $INSTDIR\uninstall.exe
SectionEnd

; Apart from the files, so that the size Apps and features shows is theirs
; alone, without the helper, which is never installed.
Section -path
    ; The value AddedPathEntry holds the entry exactly as it was added, and
    ; only where this installer added it; an install over an older one
    ; that added it keeps the older one's record (-older above), as the
    ; entry is still its.
    InitPluginsDir
    File "/oname=$PLUGINSDIR\path-entry.exe" "${HELPER}"
    ClearErrors
    ExecWait '"$PLUGINSDIR\path-entry.exe" add "$INSTDIR"' $0
    ${If} ${Errors}
    ${OrIf} $0 != 0
    ${AndIf} $0 != 1
        !insertmacro path_entry_failed $0
        SetErrorLevel 2
        Abort "The system PATH could not be read or written (path-entry: $0); it is as it was."
    ${EndIf}
    ${If} $0 == 0
        WriteRegStr HKLM "${KEY}" AddedPathEntry $INSTDIR
        DetailPrint "Added $INSTDIR to the system PATH."
    ${ElseIf} $older_entry != ""
        WriteRegStr HKLM "${KEY}" AddedPathEntry $older_entry
        DetailPrint "$INSTDIR is on the system PATH, as the echo5 installed before added it."
    ${Else}
        DetailPrint "$INSTDIR is on the system PATH already."
    ${EndIf}

    WriteRegStr HKLM "${KEY}" DisplayName "echo5 ${VERSION}"
    WriteRegStr HKLM "${KEY}" DisplayVersion ${VERSION}
    WriteRegStr HKLM "${KEY}" Publisher "${PUBLISHER}"
    WriteRegStr HKLM "${KEY}" InstallLocation $INSTDIR
    WriteRegStr HKLM "${KEY}" UninstallString '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${KEY}" QuietUninstallString '"$INSTDIR\uninstall.exe" /S'
    SectionGetSize ${main} $0
    WriteRegDWORD HKLM "${KEY}" EstimatedSize $0
    WriteRegDWORD HKLM "${KEY}" NoModify 1
    WriteRegDWORD HKLM "${KEY}" NoRepair 1
SectionEnd

Section Uninstall
    ; The PATH first: where it cannot be written, nothing else is removed,
    ; and the record of what to take out of it stays for another try.
    ReadRegStr $0 HKLM "${KEY}" AddedPathEntry
    ${If} $0 != ""
        InitPluginsDir
        File "/oname=$PLUGINSDIR\path-entry.exe" "${HELPER}"
        ClearErrors
        ExecWait '"$PLUGINSDIR\path-entry.exe" remove "$0"' $1
        ${If} ${Errors}
        ${OrIf} $1 != 0
        ${AndIf} $1 != 1
            !insertmacro path_entry_failed $1
            SetErrorLevel 2
            Abort "The system PATH could not be read or written (path-entry: $1); nothing was removed."
        ${EndIf}
    ${EndIf}
    !insertmacro echo5_delete
    ; This is a copy of the uninstaller, in %TEMP%, which the one in
    ; $INSTDIR started before it ended; on a busy machine that one may not
    ; have ended yet, and a program that runs cannot be deleted. So the
    ; deletion is tried again, for 10 s at most, before the folder goes.
    StrCpy $1 0
    ${Do}
        ClearErrors
        Delete $INSTDIR\uninstall.exe
        ${IfNot} ${Errors}
        ${OrIf} $1 >= 100
            ${Break}
        ${EndIf}
        IntOp $1 $1 + 1
        Sleep 100
    ${Loop}
    RMDir $INSTDIR
    DeleteRegKey HKLM "${KEY}"
SectionEnd
