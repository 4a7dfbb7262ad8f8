; Installs the example COM server with Enlist32.exe and registers it through
; Enlist32.exe. PAYLOAD_DIR names the folder holding Enlist32.exe and the
; signed ExampleServer.dll:
;   makensis -DPAYLOAD_DIR=payload -DOUTFILE=example-setup.exe example.nsi
; Silent use: example-setup.exe /S [/D=folder]   and   uninstall.exe /S
; Both end with Enlist32.exe's own status when it fails, 0 when all went well.
Unicode true
!include LogicLib.nsh

Name "Enlist32 Example"
OutFile "${OUTFILE}"
; Enlist32.exe writes the machine's HKLM\Software\Classes: it runs with this
; installer's token, so the installer asks for an administrator's.
RequestExecutionLevel admin
; A 32-bit server: the 32-bit Program Files and the 32-bit registry view.
InstallDir "$PROGRAMFILES32\Enlist32 Example"
; Enlist32.exe gets a fixed short folder of its own: Windows cannot start a
; program whose path is longer than MAX_PATH, and the library's folder is the
; installing user's choice.
!define ENLIST32_DIR "$COMMONFILES32\Enlist32 Example"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Enlist32Example"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!include Enlist32.nsh

; What a failed registration leaves behind: nothing. RMDir without /r removes
; a folder only when it is empty.
!macro RemoveInstalledFiles
  Delete "$INSTDIR\ExampleServer.dll"
  RMDir "$INSTDIR"
  Delete "${ENLIST32_DIR}\Enlist32.exe"
  RMDir "${ENLIST32_DIR}"
!macroend

Section "Install"
  SetOutPath "${ENLIST32_DIR}"
  File "${PAYLOAD_DIR}\Enlist32.exe"
  SetOutPath "$INSTDIR"
  File "${PAYLOAD_DIR}\ExampleServer.dll"

  !insertmacro Enlist32RegisterOrUndo "$INSTDIR\ExampleServer.dll" $0 RemoveInstalledFiles

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Enlist32 Example"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
SectionEnd

Section "Uninstall"
  ; Unregister before the files go: Enlist32.exe loads the installed library.
  !insertmacro Enlist32Unregister "$INSTDIR\ExampleServer.dll" $0
  ${If} $0 != 0
    ; Files and uninstaller stay, so that the uninstall can be run again.
    !insertmacro Enlist32EndWithStatus $0
  ${EndIf}
  Delete "$INSTDIR\ExampleServer.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${ENLIST32_DIR}\Enlist32.exe"
  RMDir "${ENLIST32_DIR}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
