; The ZAV installer: for the current user only, without administrator
; rights. dist/windows/package.cmake passes the version and the files to
; pack with -D: VERSION, VERSION_QUAD, COPYRIGHT_LINE, COPYRIGHT_HOLDER,
; PROGRAMS (the folder with zav.exe, zav-cli.exe, README.txt and
; LICENSE.txt), CATALOGS (the macros INSTALL_CATALOGS and
; UNINSTALL_CATALOGS for zav-cli.exe's message catalogues), TEXTS (the
; names of the menu items and of the file type), ICON and OUTFILE; to
; sign, also CMAKE and SIGN_SCRIPT.
; A 64-bit installer for 64-bit programs; it also runs where wine has no
; 32-bit side.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"
!include "LogicLib.nsh"
!include "${CATALOGS}"

!define CLASSES "Software\Classes"
!define PROGID "ZAV.File"
; Explorer's menu items: protect for every file, restore for .zav files
; whichever program opens them on a double click.
!define PROTECT_VERB "${CLASSES}\*\shell\ZAV.Protect"
!define RESTORE_VERB "${CLASSES}\SystemFileAssociations\.zav\shell\ZAV.Restore"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZAV"
!define SHCNE_ASSOCCHANGED 0x08000000

Name "ZAV ${VERSION}"
; The line above the buttons names the program, not the tool that built it.
BrandingText "ZAV ${VERSION}"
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
; A shortcut to drop files on, for those who want one: the finish page's
; second check box (in MUI's place for a Readme), not ticked at first.
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(ZavDesktopShortcut)"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION ZavCreateDesktopShortcut
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ZavFitButtons
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ZavFitButtons
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ZavFitButtons
!insertmacro MUI_PAGE_FINISH
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ZavConfirmShown
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ZavFitButtons
!insertmacro MUI_UNPAGE_INSTFILES
; The installer speaks the user's interface language where it has it, and
; English elsewhere: English, the first, is the fallback. No dialog asks.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"
!include "${TEXTS}"
LangString ZavDesktopShortcut ${LANG_JAPANESE} "デスクトップにショートカットを作成(&D)"
LangString ZavDesktopShortcut ${LANG_ENGLISH} "Create a &desktop shortcut"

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

; The pages' fonts: where "ＭＳ Ｐゴシック" is missing (wine, a system without
; Japanese fonts of its own) a wider substitute draws them, in which the
; buttons' and the uninstaller's folder label's Japanese texts would be cut
; off. Each is made as wide as its text needs as its page shows: the
; buttons keep their row at the window's right edge, the label takes its
; room from the folder box beside it.
Var ZavBackLeft
Var ZavBackRight
Var ZavNextLeft
Var ZavNextRight
Var ZavCancelLeft
Var ZavCancelRight

; Every register a fitting function uses, kept for its caller.
!macro ZAV_PUSH
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  Push $R7
  Push $R8
  Push $R9
!macroend
!macro ZAV_POP
  Pop $R9
  Pop $R8
  Pop $R7
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
!macroend

; ZAV_PLACE PARENT CONTROL: the control's place in its parent's client area,
; left, top, right and bottom in $R1 to $R4 (uses $R9).
!macro ZAV_PLACE PARENT CONTROL
  System::Call '*(i 0, i 0, i 0, i 0) p .R9'
  System::Call 'user32::GetWindowRect(p ${CONTROL}, p R9)'
  System::Call 'user32::MapWindowPoints(p 0, p ${PARENT}, p R9, i 2)'
  System::Call '*$R9(i .R1, i .R2, i .R3, i .R4)'
  System::Free $R9
!macroend

; ZAV_TEXT_WIDTH CONTROL: the width the control's text needs in its font,
; with an average character's room on each side, in $R5 (uses $R6 to $R9).
!macro ZAV_TEXT_WIDTH CONTROL
  System::Call 'user32::GetWindowTextW(p ${CONTROL}, w .R6, i ${NSIS_MAX_STRLEN})'
  SendMessage ${CONTROL} ${WM_GETFONT} 0 0 $R7
  System::Call 'user32::GetDC(p ${CONTROL}) p .R8'
  System::Call 'gdi32::SelectObject(p R8, p R7) p .R7'
  System::Call '*(i 0, i 0, i 0, i 0) p .R9'
  ; DT_CALCRECT | DT_SINGLELINE; the access key's marker takes no room
  System::Call 'user32::DrawTextW(p R8, w R6, i -1, p R9, i 0x420)'
  System::Call '*$R9(i, i, i .R5, i)'
  System::Free $R9
  System::Alloc 64  ; a TEXTMETRICW, whose sixth field is tmAveCharWidth
  Pop $R9
  System::Call 'gdi32::GetTextMetricsW(p R8, p R9)'
  System::Call '*$R9(i, i, i, i, i, i .R6)'
  System::Free $R9
  System::Call 'gdi32::SelectObject(p R8, p R7)'
  System::Call 'user32::ReleaseDC(p ${CONTROL}, p R8)'
  IntOp $R6 $R6 * 2
  IntOp $R5 $R5 + $R6
!macroend

; ZAV_FIT_BUTTON ID LEFT RIGHT NEIGHBOUR_LEFT: the button ID, first laid out
; from LEFT to RIGHT with the button to its right from NEIGHBOUR_LEFT on, as
; wide as that or as its text needs, ending the first gap before $0; $0
; becomes its left edge.
!macro ZAV_FIT_BUTTON ID LEFT RIGHT NEIGHBOUR_LEFT
  GetDlgItem $1 $HWNDPARENT ${ID}
  !insertmacro ZAV_PLACE $HWNDPARENT $1
  !insertmacro ZAV_TEXT_WIDTH $1
  IntOp $2 ${RIGHT} - ${LEFT}
  ${If} $R5 > $2
    StrCpy $2 $R5
  ${EndIf}
  IntOp $3 ${NEIGHBOUR_LEFT} - ${RIGHT}
  IntOp $0 $0 - $3
  IntOp $0 $0 - $2
  IntOp $3 $R4 - $R2
  ; SWP_NOZORDER | SWP_NOACTIVATE
  System::Call 'user32::SetWindowPos(p r1, p 0, i r0, i R2, i r2, i r3, i 0x14)'
!macroend

!macro ZAV_FIT_FUNCTIONS UN
Function ${UN}ZavFitButtons
  !insertmacro ZAV_PUSH
  ${If} $ZavCancelRight == ""
    GetDlgItem $1 $HWNDPARENT 3
    !insertmacro ZAV_PLACE $HWNDPARENT $1
    StrCpy $ZavBackLeft $R1
    StrCpy $ZavBackRight $R3
    GetDlgItem $1 $HWNDPARENT 1
    !insertmacro ZAV_PLACE $HWNDPARENT $1
    StrCpy $ZavNextLeft $R1
    StrCpy $ZavNextRight $R3
    GetDlgItem $1 $HWNDPARENT 2
    !insertmacro ZAV_PLACE $HWNDPARENT $1
    StrCpy $ZavCancelLeft $R1
    StrCpy $ZavCancelRight $R3
  ${EndIf}
  StrCpy $0 $ZavCancelRight
  !insertmacro ZAV_FIT_BUTTON 2 $ZavCancelLeft $ZavCancelRight $ZavCancelRight
  !insertmacro ZAV_FIT_BUTTON 1 $ZavNextLeft $ZavNextRight $ZavCancelLeft
  !insertmacro ZAV_FIT_BUTTON 3 $ZavBackLeft $ZavBackRight $ZavNextLeft
  !insertmacro ZAV_POP
FunctionEnd
!macroend
!insertmacro ZAV_FIT_FUNCTIONS ""
!insertmacro ZAV_FIT_FUNCTIONS "un."

; The confirmation page's label "アンインストール元:" (1029), as wide as its
; text needs, and the folder box beside it (1000) narrower by as much.
Function un.ZavConfirmShown
  Call un.ZavFitButtons
  !insertmacro ZAV_PUSH
  FindWindow $0 "#32770" "" $HWNDPARENT
  GetDlgItem $1 $0 1029
  GetDlgItem $2 $0 1000
  !insertmacro ZAV_PLACE $0 $1
  StrCpy $3 $R1
  StrCpy $4 $R2
  StrCpy $5 $R3
  IntOp $6 $R4 - $R2
  !insertmacro ZAV_TEXT_WIDTH $1
  IntOp $7 $5 - $3
  ${If} $R5 > $7
    System::Call 'user32::SetWindowPos(p r1, p 0, i r3, i r4, i R5, i r6, i 0x14)'
    !insertmacro ZAV_PLACE $0 $2
    IntOp $7 $R1 - $5
    IntOp $7 $7 + $3
    IntOp $7 $7 + $R5
    IntOp $8 $R3 - $7
    IntOp $9 $R4 - $R2
    System::Call 'user32::SetWindowPos(p r2, p 0, i r7, i R2, i r8, i r9, i 0x14)'
  ${EndIf}
  !insertmacro ZAV_POP
FunctionEnd

; ZAV_VERB KEY TEXT: a menu item of Explorer's, named TEXT.
!macro ZAV_VERB KEY TEXT
  WriteRegStr HKCU "${KEY}" "" "${TEXT}"
  WriteRegStr HKCU "${KEY}" "Icon" "$INSTDIR\zav.exe"
  WriteRegStr HKCU "${KEY}" "MultiSelectModel" "Single"
  WriteRegStr HKCU "${KEY}\command" "" '"$INSTDIR\zav.exe" "%1"'
!macroend

Function ZavCreateDesktopShortcut
  CreateShortcut "$DESKTOP\ZAV.lnk" "$INSTDIR\zav.exe" "" "$INSTDIR\zav.exe" 0
FunctionEnd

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
  ; "Send to": Explorer starts zav.exe with the chosen files.
  CreateShortcut "$SENDTO\ZAV.lnk" "$INSTDIR\zav.exe" "" "$INSTDIR\zav.exe" 0

  ; A double click on a .zav file opens it in ZAV.
  WriteRegStr HKCU "${CLASSES}\.zav" "" "${PROGID}"
  WriteRegStr HKCU "${CLASSES}\.zav\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "$(ZavFileType)"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\zav.exe",0'
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\zav.exe" "%1"'

  ; "Open with" offers ZAV for any other file.
  WriteRegStr HKCU "${CLASSES}\Applications\zav.exe" "FriendlyAppName" "ZAV"
  WriteRegStr HKCU "${CLASSES}\Applications\zav.exe\DefaultIcon" "" '"$INSTDIR\zav.exe",0'
  WriteRegStr HKCU "${CLASSES}\Applications\zav.exe\shell\open\command" "" '"$INSTDIR\zav.exe" "%1"'
  WriteRegStr HKCU "${CLASSES}\*\OpenWithList\zav.exe" "" ""

  ; The menu items run zav.exe as a double click does, for one file at a
  ; time (the window takes one).
  !insertmacro ZAV_VERB "${PROTECT_VERB}" "$(ZavProtect)"
  !insertmacro ZAV_VERB "${RESTORE_VERB}" "$(ZavRestore)"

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
  Delete "$SENDTO\ZAV.lnk"
  Delete "$DESKTOP\ZAV.lnk"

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
  DeleteRegKey HKCU "${PROTECT_VERB}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\*\shell"
  DeleteRegKey /ifempty HKCU "${CLASSES}\*"
  DeleteRegKey HKCU "${RESTORE_VERB}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\SystemFileAssociations\.zav\shell"
  DeleteRegKey /ifempty HKCU "${CLASSES}\SystemFileAssociations\.zav"
  DeleteRegKey /ifempty HKCU "${CLASSES}\SystemFileAssociations"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd
