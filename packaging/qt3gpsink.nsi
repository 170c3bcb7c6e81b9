; The installer of the filter: copies the release's files into Program Files, registers
; the filter with regsvr32 and writes an uninstaller beside them that undoes both. It
; changes nothing else on the system: no shortcuts, no entries of its own in the
; registry. makensis is given VERSION, VERSION_NUMBERS, FILES (the lists of files the
; build writes) and OUTFILE.
Unicode true
!include "LogicLib.nsh"
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "${FILES}"

Name "Velmora QT 3GP Export ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\qt3gpsink"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=1033 "ProductName" "Velmora QT 3GP Export"
VIAddVersionKey /LANG=1033 "FileDescription" "Velmora QT 3GP Export ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "MIT licence; codec libraries under their own, see THIRD-PARTY-NOTICES"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  SetOutPath "$INSTDIR"
  !insertmacro InstallReleaseFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\qt3gpsink.dll"' $0
  ${If} $0 != 0
    ; An installation whose filter no host can find is no installation: take it back.
    !insertmacro RemoveReleaseFiles
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    SetErrorLevel 2
    Abort "regsvr32 could not register qt3gpsink.dll (exit $0); nothing is installed."
  ${EndIf}
SectionEnd

Section "Uninstall"
  ExecWait '"$SYSDIR\regsvr32.exe" /s /u "$INSTDIR\qt3gpsink.dll"' $0
  ${If} $0 != 0
    ; The filter stays registered, so its files stay where the registry says they are.
    SetErrorLevel 2
    Abort "regsvr32 could not unregister qt3gpsink.dll (exit $0); nothing is removed."
  ${EndIf}
  !insertmacro RemoveReleaseFiles
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: whatever the user put there stays.
  RMDir "$INSTDIR"
SectionEnd
