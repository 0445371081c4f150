; The ZAV installer: for the current user only, without administrator
; rights. dist/windows/package.cmake passes the version and the files to
; pack with -D: VERSION, VERSION_QUAD, COPYRIGHT_LINE, COPYRIGHT_HOLDER,
; PROGRAMS (the folder with zav.exe, zav-cli.exe, README.txt and
; LICENSE.txt), CATALOGS (the macros INSTALL_CATALOGS and
; UNINSTALL_CATALOGS for zav-cli.exe's message catalogues), ICON and
; OUTFILE; to sign, also CMAKE and SIGN_SCRIPT.
; A 64-bit installer for 64-bit programs; it also runs where wine has no
; 32-bit side.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "${CATALOGS}"

!define CLASSES "Software\Classes"
!define PROGID "ZAV.File"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZAV"
!define SHCNE_ASSOCCHANGED 0x08000000

Name "ZAV ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\ZAV"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

!ifdef SIGN_SCRIPT
  ; The uninstaller is signed before it is packed, the installer once written.
  !uninstfinalize '"${CMAKE}" "-DSIGN_FILE=%1" -P "${SIGN_SCRIPT}"'
  !finalize '"${CMAKE}" "-DSIGN_FILE=%1" -P "${SIGN_SCRIPT}"'
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; The licence asks nothing of someone who only runs the programs, so there
; is no page to accept it; it is installed as LICENSE.txt.
!define MUI_FINISHPAGE_RUN "$INSTDIR\zav.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The installer speaks the user's interface language where it has it, and
; English elsewhere: English, the first, is the fallback. No dialog asks.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
!macro VERSION_KEYS LANG DESCRIPTION
  VIAddVersionKey /LANG=${LANG} "ProductName" "ZAV"
  VIAddVersionKey /LANG=${LANG} "ProductVersion" "${VERSION}"
  VIAddVersionKey /LANG=${LANG} "FileVersion" "${VERSION}"
  VIAddVersionKey /LANG=${LANG} "FileDescription" "${DESCRIPTION}"
  VIAddVersionKey /LANG=${LANG} "CompanyName" "${COPYRIGHT_HOLDER}"
  VIAddVersionKey /LANG=${LANG} "LegalCopyright" "${COPYRIGHT_LINE}"
!macroend
!insertmacro VERSION_KEYS ${LANG_JAPANESE} "ZAV ${VERSION} セットアップ"
!insertmacro VERSION_KEYS ${LANG_ENGLISH} "ZAV ${VERSION} setup"

Section
  SetOutPath "$INSTDIR"
  File "${PROGRAMS}/zav.exe"
  File "${PROGRAMS}/zav-cli.exe"
  File "${PROGRAMS}/README.txt"
  File "${PROGRAMS}/LICENSE.txt"
  !insertmacro INSTALL_CATALOGS
  ; The folder the shortcut starts in.
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\ZAV.lnk" "$INSTDIR\zav.exe" "" "$INSTDIR\zav.exe" 0

  ; A double click on a .zav file opens it in ZAV.
  WriteRegStr HKCU "${CLASSES}\.zav" "" "${PROGID}"
  WriteRegStr HKCU "${CLASSES}\.zav\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "ZAV protected file"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\zav.exe",0'
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\zav.exe" "%1"'

  ; "Open with" offers ZAV for any other file.
  WriteRegStr HKCU "${CLASSES}\Applications\zav.exe" "FriendlyAppName" "ZAV"
  WriteRegStr HKCU "${CLASSES}\Applications\zav.exe\DefaultIcon" "" '"$INSTDIR\zav.exe",0'
  WriteRegStr HKCU "${CLASSES}\Applications\zav.exe\shell\open\command" "" '"$INSTDIR\zav.exe" "%1"'
  WriteRegStr HKCU "${CLASSES}\*\OpenWithList\zav.exe" "" ""

  ; Settings' list of programs, and its Uninstall button.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "ZAV"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COPYRIGHT_HOLDER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\zav.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd

; Removes what the installer made and nothing else: files the user put in
; the folder keep it, and a .zav association that another program has
; taken over since stays with that program.
Section "Uninstall"
  Delete "$INSTDIR\zav.exe"
  Delete "$INSTDIR\zav-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  !insertmacro UNINSTALL_CATALOGS
  RMDir "$INSTDIR"
  ; The user's programs folder goes too if this installer was its only user.
  RMDir "$LOCALAPPDATA\Programs"
  Delete "$SMPROGRAMS\ZAV.lnk"

  ReadRegStr $0 HKCU "${CLASSES}\.zav" ""
  StrCmp $0 "${PROGID}" 0 +2
    DeleteRegValue HKCU "${CLASSES}\.zav" ""
  DeleteRegValue HKCU "${CLASSES}\.zav\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.zav\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.zav"
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  DeleteRegKey HKCU "${CLASSES}\Applications\zav.exe"
  DeleteRegKey /ifempty HKCU "${CLASSES}\Applications"
  DeleteRegKey HKCU "${CLASSES}\*\OpenWithList\zav.exe"
  DeleteRegKey /ifempty HKCU "${CLASSES}\*\OpenWithList"
  DeleteRegKey /ifempty HKCU "${CLASSES}\*"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd
