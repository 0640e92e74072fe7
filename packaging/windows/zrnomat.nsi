; SPDX-License-Identifier: GPL-3.0-or-later
; Per-user installer: no administrator rights, everything under the user's
; local application data, shortcuts in the user's Start menu, an entry in
; Settings > Apps. makensis -DVERSION=... -DSOURCE=<portable folder> -DOUTFILE=...
; 64-bit like the programs (and Wine without its 32-bit half runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zrnomat"

Name "Zrnomat"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Zrnomat"
InstallDirRegKey HKCU "Software\Zrnomat" "InstallDir"

!define MUI_FINISHPAGE_RUN "$INSTDIR\zrnomat-yellow.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Czech"

Function .onInit
    SetShellVarContext current
FunctionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd

Section "Zrnomat"
    SetOutPath "$INSTDIR"
    ; The photographs are the teacher's once installed: an update brings the
    ; demo set only into a folder that has none.
    File /r /x obr "${SOURCE}\*"
    ${IfNot} ${FileExists} "$INSTDIR\obr\*.*"
        File /r "${SOURCE}\obr"
    ${EndIf}
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ; "Start in" (the output path) is the folder that holds obr: the
    ; programs look for it there.
    SetOutPath "$INSTDIR"
    CreateDirectory "$SMPROGRAMS\Zrnomat"
    CreateShortcut "$SMPROGRAMS\Zrnomat\Zrnomat (žlutá).lnk" "$INSTDIR\zrnomat-yellow.exe"
    CreateShortcut "$SMPROGRAMS\Zrnomat\Zrnomat (černá).lnk" "$INSTDIR\zrnomat-black.exe"
    WriteRegStr HKCU "Software\Zrnomat" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${KEY}" "DisplayName" "Zrnomat"
    WriteRegStr HKCU "${KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${KEY}" "Publisher" "Zrnomat"
    WriteRegStr HKCU "${KEY}" "DisplayIcon" "$INSTDIR\zrnomat-yellow.exe"
    WriteRegStr HKCU "${KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${KEY}" "NoRepair" 1
SectionEnd

Section "un.Program"
    SectionIn RO
    Delete "$SMPROGRAMS\Zrnomat\Zrnomat (žlutá).lnk"
    Delete "$SMPROGRAMS\Zrnomat\Zrnomat (černá).lnk"
    RMDir "$SMPROGRAMS\Zrnomat"
    Delete "$INSTDIR\*.exe"
    Delete "$INSTDIR\*.dll"
    Delete "$INSTDIR\*.txt"
    RMDir /r "$INSTDIR\platforms"
    RMDir /r "$INSTDIR\fonts"
    DeleteRegKey HKCU "${KEY}"
    DeleteRegKey HKCU "Software\Zrnomat"
    ; Empty unless the photographs stay.
    RMDir "$INSTDIR"
SectionEnd

; Off unless chosen: the folder may hold a teacher's own photographs.
Section /o "un.Fotografie ve složce obr" UnPhotos
    RMDir /r "$INSTDIR\obr"
    RMDir "$INSTDIR"
SectionEnd
