; The setup program of Velmora Media Controller: a per-user install (no administrator)
; into %LOCALAPPDATA%\Programs, a Start-menu shortcut, an entry in "Installed apps", and
; the uninstaller. Built by make_setup.cmake: WORK holds defines.nsh (the identity) and
; files.nsh (the install tree's files); OUT is the setup's path.
;
; Silent use: `setup.exe /S` installs and starts the program (`/NOSTART`: not started),
; `uninstall.exe /S` removes it and keeps the user's settings and log. Both write what
; they do to standard output when it is redirected, one line per step. Exit codes: 0 done,
; 1 cancelled by the user, 2 stopped on an error (the line before says which; nothing
; was changed, or what was left can be repaired by running the setup again).

Unicode true
Target amd64-unicode
ManifestDPIAware true

!include "${WORK}/defines.nsh"
!include "${WORK}/files.nsh"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_NAME}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; Where the WebView2 runtime's own installer records its version (`pv`).
!define WEBVIEW2_KEY "Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
; The running program's hidden window that answers WM_CLOSE as `taskkill` sends it
; (platform/windows/stop_requests.cpp).
!define STOP_WINDOW_CLASS "VelmoraStopRequests"
; Under Wine tunedock.exe takes some 4 s to end after WM_CLOSE: room for a slower machine.
!define STOP_WAIT_S 10
!define STOP_WAIT_MS 10000
; The user's data: settings and the bridge copy (Roaming), the log (Local).
!define DATA_DIR "$APPDATA\${IDENTIFIER}"
!define LOCAL_DATA_DIR "$LOCALAPPDATA\${IDENTIFIER}"
!define BRIDGE_MANIFEST "${DATA_DIR}\sidecar\so.velmora.bridge.json"
!define BRIDGE_HOST "so.velmora.bridge"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"

Name "${PRODUCT_NAME}"
OutFile "${OUT}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; An upgrade goes where the installed one is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT_NAME} ${VERSION}"

; No copyright line: the package information has none.
!pragma warning disable 9100
VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=0 "CompanyName" "${MAKER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT_NAME} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "Comments" "${DESCRIPTION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This will install ${PRODUCT_NAME} ${VERSION} for you alone: no administrator is needed.$\r$\n$\r$\n${ABOUT}$\r$\n$\r$\nIf it is running, setup closes it and starts the new one; your settings stay as they are.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
Page custom WebView2Page
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipDirectoryWhenInstalled
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT_NAME} now"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Var Installed  ; the version found installed, or ""
Var InstalledIn  ; and its folder

; One step, in the details list and on standard output.
!macro Say text
  DetailPrint "${text}"
  Push "${text}"
  !ifdef __UNINSTALL__
    Call un.WriteOut
  !else
    Call WriteOut
  !endif
!macroend

; A failure that stops the setup: said, shown (silently: only said) and the setup ends
; with exit code 2.
!macro Fail text
  !insertmacro Say "${text}"
  MessageBox MB_OK|MB_ICONSTOP "${text}" /SD IDOK
  SetErrorLevel 2
  Abort
!macroend

!macro CommonFunctions un
; Writes the text on the stack, as UTF-8 with a line end, to standard output when there
; is one.
Function ${un}WriteOut
  Exch $0
  Push $1
  Push $2
  Push $3
  System::Call 'kernel32::GetStdHandle(i -11) p .r1'
  ${If} $1 <> 0
  ${AndIf} $1 <> -1
    System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w "$0$\r$\n", i -1, p 0, i 0, p 0, p 0) i .r2'
    ${If} $2 > 1
      System::Alloc $2
      Pop $3
      System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w "$0$\r$\n", i -1, p r3, i r2, p 0, p 0)'
      IntOp $2 $2 - 1
      System::Call 'kernel32::WriteFile(p r1, p r3, i r2, *i 0, p 0)'
      System::Free $3
    ${EndIf}
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Closes every running tunedock.exe as `taskkill` does: WM_CLOSE to its stop window, then
; up to STOP_WAIT_MS for it to end; only then is it ended by force, and that is said.
; $R0: "ok", or "failed" when one is still running.
Function ${un}StopProgram
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $R0 "ok"
  StrCpy $4 0
  ${Do}
    FindWindow $0 "${STOP_WINDOW_CLASS}" ""
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    IntOp $4 $4 + 1
    ${If} $4 > 8
      StrCpy $R0 "failed"
      ${Break}
    ${EndIf}
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i 0 r1)'
    ; SYNCHRONIZE | PROCESS_TERMINATE
    System::Call 'kernel32::OpenProcess(i 0x100001, i 0, i r1) p .r2'
    !insertmacro Say "Asking the running ${PRODUCT_NAME} (process $1) to close"
    System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)'
    ${If} $2 = 0
      ; Not ours to wait on (another user's?): it must go as its window does.
      StrCpy $3 0
      ${Do}
        System::Call 'user32::IsWindow(p r0) i .r1'
        ${If} $1 = 0
          ${Break}
        ${EndIf}
        Sleep 100
        IntOp $3 $3 + 100
      ${LoopUntil} $3 >= ${STOP_WAIT_MS}
      ${If} $1 <> 0
        StrCpy $R0 "failed"
        ${Break}
      ${EndIf}
      !insertmacro Say "${PRODUCT_NAME} closed"
      ${Continue}
    ${EndIf}
    System::Call 'kernel32::WaitForSingleObject(p r2, i ${STOP_WAIT_MS}) i .r3'
    ${If} $3 = 0
      !insertmacro Say "${PRODUCT_NAME} closed"
    ${Else}
      !insertmacro Say "${PRODUCT_NAME} did not close within ${STOP_WAIT_S} seconds: ending it by force"
      System::Call 'kernel32::TerminateProcess(p r2, i 1)'
      System::Call 'kernel32::WaitForSingleObject(p r2, i ${STOP_WAIT_MS}) i .r3'
      ${If} $3 <> 0
        StrCpy $R0 "failed"
        System::Call 'kernel32::CloseHandle(p r2)'
        ${Break}
      ${EndIf}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r2)'
  ${Loop}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro CommonFunctions ""
!insertmacro CommonFunctions "un."

; The installed WebView2 runtime's version in $R1, or "" when there is none: per machine
; (both registry views) or per user. An empty version or 0.0.0.0 is a removed runtime.
Function FindWebView2
  StrCpy $R1 ""
  SetRegView 64
  ReadRegStr $R1 HKLM "${WEBVIEW2_KEY}" "pv"
  ${If} $R1 == ""
  ${OrIf} $R1 == "0.0.0.0"
    SetRegView 32
    ReadRegStr $R1 HKLM "${WEBVIEW2_KEY}" "pv"
  ${EndIf}
  SetRegView 64
  ${If} $R1 == ""
  ${OrIf} $R1 == "0.0.0.0"
    ReadRegStr $R1 HKCU "${WEBVIEW2_KEY}" "pv"
  ${EndIf}
  ${If} $R1 == "0.0.0.0"
    StrCpy $R1 ""
  ${EndIf}
FunctionEnd

Var LinkControl
Function WebView2Page
  Call FindWebView2
  ${If} $R1 != ""
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Microsoft Edge WebView2 Runtime is missing" "${PRODUCT_NAME} shows its windows with it."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 40u "Microsoft Edge WebView2 Runtime is not installed on this computer. The media keys work without it, but the settings window and the volume mixer stay empty until it is installed. Microsoft gives it away here:"
  Pop $0
  ${NSD_CreateLink} 0 44u 100% 12u "${WEBVIEW2_URL}"
  Pop $LinkControl
  ${NSD_OnClick} $LinkControl OpenWebView2Link
  ${NSD_CreateLabel} 0 64u 100% 24u "You can install it before or after ${PRODUCT_NAME}. Click Next to go on."
  Pop $0
  nsDialogs::Show
FunctionEnd

Function OpenWebView2Link
  ExecShell "open" "${WEBVIEW2_URL}"
FunctionEnd

Function SkipDirectoryWhenInstalled
  ${If} $Installed != ""
    Abort
  ${EndIf}
FunctionEnd

Function StartProgram
  Exec '"$INSTDIR\tunedock.exe"'
FunctionEnd

; Gives the shortcut on the stack the program's AppUserModelID, through the link's
; property store (the shell link object's IPersistFile and IPropertyStore). $R0: "ok" or
; the failing call's HRESULT.
!define CLSID_ShellLink "{00021401-0000-0000-C000-000000000046}"
!define IID_IShellLinkW "{000214F9-0000-0000-C000-000000000046}"
!define IID_IPersistFile "{0000010B-0000-0000-C000-000000000046}"
!define IID_IPropertyStore "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}"
!define PKEY_AppUserModel_ID_FMTID "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}"
Function SetShortcutAppId
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  StrCpy $1 0
  StrCpy $2 0
  StrCpy $3 0
  System::Call 'ole32::CoCreateInstance(g "${CLSID_ShellLink}", p 0, i 1, g "${IID_IShellLinkW}", *p .r1) i .r6'
  ${If} $6 = 0
    System::Call '$1->0(g "${IID_IPersistFile}", *p .r2) i .r6'
  ${EndIf}
  ${If} $6 = 0
    ; IPersistFile::Load(path, STGM_READWRITE)
    System::Call '$2->5(w r0, i 2) i .r6'
  ${EndIf}
  ${If} $6 = 0
    System::Call '$1->0(g "${IID_IPropertyStore}", *p .r3) i .r6'
  ${EndIf}
  ${If} $6 = 0
    ; PROPERTYKEY {fmtid, 5} and a PROPVARIANT of VT_LPWSTR.
    System::Call '*(&g16 "${PKEY_AppUserModel_ID_FMTID}", i 5) p .r4'
    System::Call 'shlwapi::SHStrDupW(w "${APP_USER_MODEL_ID}", *p .r5) i .r6'
    ${If} $6 = 0
      System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r5, p 0) p .r7'
      ; IPropertyStore::SetValue, then Commit
      System::Call '$3->6(p r4, p r7) i .r6'
      ${If} $6 = 0
        System::Call '$3->7() i .r6'
      ${EndIf}
      System::Free $7
      System::Call 'ole32::CoTaskMemFree(p r5)'
    ${EndIf}
    System::Free $4
  ${EndIf}
  ${If} $6 = 0
    ; IPersistFile::Save(NULL, TRUE)
    System::Call '$2->6(p 0, i 1) i .r6'
  ${EndIf}
  ${If} $3 <> 0
    System::Call '$3->2()'
  ${EndIf}
  ${If} $2 <> 0
    System::Call '$2->2()'
  ${EndIf}
  ${If} $1 <> 0
    System::Call '$1->2()'
  ${EndIf}
  ${If} $6 = 0
    StrCpy $R0 "ok"
  ${Else}
    IntFmt $R0 "0x%08X" $6
  ${EndIf}
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Function .onInit
  SetShellVarContext current
  ReadRegStr $Installed HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ReadRegStr $InstalledIn HKCU "${UNINSTALL_KEY}" "InstallLocation"
FunctionEnd

Section "${PRODUCT_NAME}"
  SetShellVarContext current
  ; One install per user: a second one elsewhere would leave the first without its entry
  ; in "Installed apps".
  ${If} $InstalledIn != ""
  ${AndIf} $InstalledIn != $INSTDIR
  ${AndIf} ${FileExists} "$InstalledIn\tunedock.exe"
    !insertmacro Fail "${PRODUCT_NAME} is already installed in $InstalledIn: remove it first to install it elsewhere. Nothing was changed."
  ${EndIf}
  ${If} $Installed == "${VERSION}"
    !insertmacro Say "Repairing ${PRODUCT_NAME} ${VERSION} in $INSTDIR"
  ${ElseIf} $Installed != ""
    !insertmacro Say "Upgrading ${PRODUCT_NAME} $Installed to ${VERSION} in $INSTDIR"
  ${Else}
    !insertmacro Say "Installing ${PRODUCT_NAME} ${VERSION} into $INSTDIR"
  ${EndIf}

  ; Whether the folder can be written, before anything is changed.
  StrCpy $1 ""
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $1 "new"
  ${EndIf}
  ClearErrors
  CreateDirectory "$INSTDIR"
  FileOpen $0 "$INSTDIR\.setup-write-check" w
  ${If} ${Errors}
    ${If} $1 == "new"
      RMDir "$INSTDIR"
    ${EndIf}
    !insertmacro Fail "Setup cannot write to $INSTDIR: choose a folder you can write to. Nothing was installed."
  ${EndIf}
  FileClose $0
  Delete "$INSTDIR\.setup-write-check"

  Call StopProgram
  ${If} $R0 != "ok"
    !insertmacro Fail "${PRODUCT_NAME} is running and could not be closed: close it (or sign out and in again) and run the setup again. Nothing was changed."
  ${EndIf}

  SetOverwrite on
  ClearErrors
  !insertmacro InstallFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    !insertmacro Fail "Some files in $INSTDIR could not be written: close what uses them and run the setup again."
  ${EndIf}

  CreateShortCut "${SHORTCUT}" "$INSTDIR\tunedock.exe" "" "$INSTDIR\tunedock.exe" 0
  Push "${SHORTCUT}"
  Call SetShortcutAppId
  ${If} $R0 != "ok"
    !insertmacro Say "The shortcut's AppUserModelID could not be set ($R0)"
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\tunedock.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  !insertmacro Say "Installed ${PRODUCT_NAME} ${VERSION} in $INSTDIR"

  Call FindWebView2
  ${If} $R1 == ""
    !insertmacro Say "Microsoft Edge WebView2 Runtime is not installed: the program's windows need it; get it from ${WEBVIEW2_URL}"
  ${Else}
    !insertmacro Say "Microsoft Edge WebView2 Runtime $R1 is installed"
  ${EndIf}
SectionEnd

Function .onInstSuccess
  ${If} ${Silent}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/NOSTART" $1
    ${If} ${Errors}
      !insertmacro Say "Starting ${PRODUCT_NAME}"
      Call StartProgram
    ${EndIf}
  ${EndIf}
FunctionEnd

; ---- The uninstaller

Var UninstallLocation

Function un.onInit
  SetShellVarContext current
  ReadRegStr $UninstallLocation HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ; Run a second time (or from a stale copy): nothing of the product here to remove.
  ${IfNot} ${FileExists} "$INSTDIR\tunedock.exe"
  ${AndIf} $UninstallLocation != $INSTDIR
    !insertmacro Say "${PRODUCT_NAME} is not installed in $INSTDIR: there is nothing to remove."
    MessageBox MB_OK|MB_ICONINFORMATION "${PRODUCT_NAME} is not installed in $INSTDIR: there is nothing to remove." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; Removes the browser's registration of the bridge (key under HKCU) when it is the one
; the program made: it names the bridge copy that goes away with it.
!macro RemoveBridgeKey browser key
  ReadRegStr $0 HKCU "${key}\${BRIDGE_HOST}" ""
  ${If} $0 == "${BRIDGE_MANIFEST}"
    DeleteRegKey HKCU "${key}\${BRIDGE_HOST}"
    !insertmacro Say "Removed the bridge's registration for ${browser}"
  ${EndIf}
!macroend

Section "Uninstall"
  Call un.StopProgram
  ${If} $R0 != "ok"
    !insertmacro Fail "${PRODUCT_NAME} is running and could not be closed: close it (or sign out and in again) and run the uninstall again. Nothing was removed."
  ${EndIf}

  ; The bridge copy the program made, then what points at it. A browser still running the
  ; bridge holds it open: then nothing more is removed, and a second run finishes.
  ${If} ${FileExists} "${DATA_DIR}\sidecar\*.*"
    RMDir /r "${DATA_DIR}\sidecar"
    ${If} ${FileExists} "${DATA_DIR}\sidecar\*.*"
      !insertmacro Fail "${DATA_DIR}\sidecar could not be removed: a browser may be using ${PRODUCT_NAME}'s bridge. Close your browsers and run the uninstall again."
    ${EndIf}
    !insertmacro Say "Removed ${DATA_DIR}\sidecar"
  ${EndIf}
  !insertmacro RemoveBridgeKey "Google Chrome" "Software\Google\Chrome\NativeMessagingHosts"
  !insertmacro RemoveBridgeKey "Microsoft Edge" "Software\Microsoft\Edge\NativeMessagingHosts"
  !insertmacro RemoveBridgeKey "Brave" "Software\BraveSoftware\Brave-Browser\NativeMessagingHosts"
  !insertmacro RemoveBridgeKey "Comet" "Software\Perplexity\Comet\NativeMessagingHosts"
  !insertmacro RemoveBridgeKey "Chromium" "Software\Chromium\NativeMessagingHosts"

  ; Start with Windows, when it starts this copy.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT_NAME}"
  ${If} $0 == '"$INSTDIR\tunedock.exe"'
  ${OrIf} $0 == "$INSTDIR\tunedock.exe"
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT_NAME}"
    !insertmacro Say "Removed the start with Windows"
  ${EndIf}

  ; The program's files; the entry in "Installed apps" and the uninstaller go last, so a
  ; failure here leaves an uninstall that can be run again.
  ClearErrors
  !insertmacro RemoveFiles
  ${If} ${Errors}
    !insertmacro Fail "Some files in $INSTDIR could not be removed: close what uses them and run the uninstall again."
  ${EndIf}
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    !insertmacro Say "$INSTDIR holds files setup did not put there: they were left in place"
  ${EndIf}
  !insertmacro Say "Removed ${PRODUCT_NAME} from $INSTDIR"

  ; Silently the settings and the log stay.
  MessageBox MB_YESNO|MB_ICONQUESTION "Remove your ${PRODUCT_NAME} settings and log too?$\r$\n$\r$\n${DATA_DIR}$\r$\n${LOCAL_DATA_DIR}" /SD IDNO IDNO keep_data
    RMDir /r "${DATA_DIR}"
    RMDir /r "${LOCAL_DATA_DIR}"
    ${If} ${FileExists} "${DATA_DIR}\*.*"
    ${OrIf} ${FileExists} "${LOCAL_DATA_DIR}\*.*"
      !insertmacro Say "Your settings or log could not all be removed (a folder may be read-only): what is left is in ${DATA_DIR} and ${LOCAL_DATA_DIR}"
      MessageBox MB_OK|MB_ICONEXCLAMATION "Your settings or log could not all be removed (a folder may be read-only). What is left is in:$\r$\n${DATA_DIR}$\r$\n${LOCAL_DATA_DIR}" /SD IDOK
    ${Else}
      !insertmacro Say "Removed your settings and log"
    ${EndIf}
    Goto data_done
  keep_data:
    !insertmacro Say "Kept your settings and log in ${DATA_DIR} and ${LOCAL_DATA_DIR}"
  data_done:
SectionEnd
