; The per-user Windows installer, built by scripts/package-windows.sh:
;   makensis -DIDENTITY=<identity.nsh> -DPROGRAMS=<folder of the .exe files>
;            -DICON=<.ico> -DOUTFILE=<setup.exe> [-DWITH_DESKTOP]
;            [-DWITH_WEBVIEW2_LOADER] [-DSIGN=<signing script>] lumora.nsi
; With SIGN, the uninstaller is signed before it is packed (the script
; signs the file it is given in place).
;
; Command line of the installer:
;   /P  passive: progress shown, no question asked, the window closes itself
;       (what the updater passes)
;   /R  start Lumora when the installation is done (the updater passes it)
;   /S  silent: nothing shown
; The uninstaller takes /S as well.

Unicode true
Target amd64-unicode
!include "${IDENTITY}"
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"
; The WebView2 data folder the desktop program keeps (docs/windows.md).
!define WEBVIEW2_DATA "$LOCALAPPDATA\${IDENTIFIER}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
; Start at login (src/lib/autostart/platform/windows/windows_run_value.hpp): the Run value
; and Windows' Startup-apps switch for it.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define STARTUP_APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
!define RUN_VALUE "${PRODUCT_NAME}"
; How long a running Lumora, or the program that started us, may take to
; quit: 50 waits of 200 ms.
!define QUIT_WAITS 50

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
!endif
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT_NAME} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT_NAME} 安装程序"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

Var Passive
Var Relaunch

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!ifdef WITH_DESKTOP
  !define MUI_FINISHPAGE_RUN "$INSTDIR\lumora.exe"
!endif
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT_NAME} 已卸载"
!define MUI_FINISHPAGE_TEXT "程序、开始菜单快捷方式、注册表项和 WebView2 数据文件夹已删除。$\r$\n$\r$\n你的设置文件（$APPDATA\${IDENTIFIER}\lumora.json）和 Codex 目录（.codex）保持不变，Codex 的配置不受影响。"
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "SimpChinese"

; Asks a running Lumora to quit through its single-instance window and waits
; for it; aborts when it is still running.
!macro CLOSE_RUNNING_LUMORA prefix
Function ${prefix}CloseRunningLumora
  System::Call 'user32::RegisterWindowMessageW(w "${QUIT_MESSAGE}") i.r1'
  StrCpy $2 0
  ${Do}
    System::Call 'user32::FindWindowExW(p -3, p 0, w "${INSTANCE_WINDOW_CLASS}", p 0) p.r0'
    ${If} $0 = 0
      Return
    ${EndIf}
    ${If} $2 = 0
      DetailPrint "正在关闭运行中的 ${PRODUCT_NAME}…"
    ${EndIf}
    System::Call 'user32::PostMessageW(p r0, i r1, p 0, p 0)'
    Sleep 200
    IntOp $2 $2 + 1
  ${LoopUntil} $2 >= ${QUIT_WAITS}
  MessageBox MB_ICONSTOP "${PRODUCT_NAME} 仍在运行，无法继续。请退出 ${PRODUCT_NAME} 后重试。" /SD IDOK
  Abort "${PRODUCT_NAME} 仍在运行"
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_LUMORA ""
!insertmacro CLOSE_RUNNING_LUMORA "un."

; Waits until no program of ours is in use (the updater that started us is
; quitting); a file still in use after that stops the installation before
; anything is written, so no program is ever half replaced.
!macro WAIT_UNTIL_FREE file
  Push "${file}"
  Call WaitUntilFree
!macroend
Function WaitUntilFree
  Exch $R0
  Push $R1
  Push $R2
  StrCpy $R2 0
  ${Do}
    ${IfNot} ${FileExists} "$R0"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $R1 "$R0" a
    ${IfNot} ${Errors}
      FileClose $R1
      ${Break}
    ${EndIf}
    IntOp $R2 $R2 + 1
    ${If} $R2 >= ${QUIT_WAITS}
      MessageBox MB_ICONSTOP "$R0 正在使用，未安装。请关闭它后重新运行安装程序。" /SD IDOK
      Abort "$R0 正在使用"
    ${EndIf}
    Sleep 200
  ${Loop}
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

Function .onInit
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/P" $R1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/R" $R1
  ${IfNot} ${Errors}
    StrCpy $Relaunch 1
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

; WebView2 draws Lumora's windows. Without it the programs still install
; (the runtime can come later); the user is told where to get it.
Function CheckWebView2
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    DetailPrint "未检测到 Microsoft Edge WebView2 运行时；${PRODUCT_NAME} 的窗口需要它。下载地址：${WEBVIEW2_DOWNLOAD}"
    ${If} $Passive != 1
      MessageBox MB_ICONINFORMATION "未检测到 Microsoft Edge WebView2 运行时，${PRODUCT_NAME} 的窗口需要它才能显示。$\r$\n$\r$\n安装将继续；请从以下地址下载安装 WebView2 运行时：$\r$\n${WEBVIEW2_DOWNLOAD}" /SD IDOK
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "${PRODUCT_NAME}"
  Call CloseRunningLumora
  !insertmacro WAIT_UNTIL_FREE "$INSTDIR\lumora.exe"
  !insertmacro WAIT_UNTIL_FREE "$INSTDIR\lumora-codex.exe"
  !insertmacro WAIT_UNTIL_FREE "$INSTDIR\WebView2Loader.dll"
  Call CheckWebView2

  SetOutPath "$INSTDIR"
  File "${PROGRAMS}\lumora-codex.exe"
!ifdef WITH_DESKTOP
  File "${PROGRAMS}\lumora.exe"
!endif
!ifdef WITH_WEBVIEW2_LOADER
  File "${PROGRAMS}\WebView2Loader.dll"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

!ifdef WITH_DESKTOP
  CreateShortcut "${SHORTCUT}" "$INSTDIR\lumora.exe" "" "$INSTDIR\lumora.exe" 0
!endif

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
!ifdef WITH_DESKTOP
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lumora.exe,0"
!else
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lumora-codex.exe,0"
!endif
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function .onInstSuccess
!ifdef WITH_DESKTOP
  ${If} $Relaunch == 1
    Exec '"$INSTDIR\lumora.exe"'
  ${EndIf}
!endif
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  Call un.CloseRunningLumora
  Delete "$INSTDIR\lumora.exe"
  Delete "$INSTDIR\lumora-codex.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Start at login, while it still starts this copy (StrCmp ignores case,
  ; as Windows' paths do).
  ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $0 == '"$INSTDIR\lumora.exe" --background'
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
    DeleteRegValue HKCU "${STARTUP_APPROVED_KEY}" "${RUN_VALUE}"
  ${EndIf}
  RMDir /r "${WEBVIEW2_DATA}"
  DetailPrint "设置文件（$APPDATA\${IDENTIFIER}）和 Codex 目录保持不变。"
SectionEnd
