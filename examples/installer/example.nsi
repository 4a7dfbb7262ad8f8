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

; Runs Enlist32.exe with the arguments on the stack; leaves its exit status on
; the stack, or "not started" when it could not be started. The program starts
; in $OUTDIR, set to the temporary folder here: a new process cannot be given
; a current folder beyond MAX_PATH, and the install folder is no longer busy.
!macro RunEnlist32 Prefix
  Function ${Prefix}RunEnlist32
    Exch $1
    Push $0
    SetOutPath "$TEMP"
    ClearErrors
    ExecWait '"${ENLIST32_DIR}\Enlist32.exe" $1' $0
    ${If} ${Errors}
      StrCpy $0 "not started"
    ${EndIf}
    Exch $0
    Exch
    Pop $1
  FunctionEnd
!macroend
!insertmacro RunEnlist32 ""
!insertmacro RunEnlist32 "un."

; Ends the installer with Enlist32.exe's status as its own exit status (2, the
; aborted installer's, when Enlist32.exe never started).
!macro EndWithStatus Status
  ${If} ${Status} == "not started"
    SetErrorLevel 2
  ${Else}
    SetErrorLevel ${Status}
  ${EndIf}
  Abort "Enlist32.exe: ${Status}"
!macroend

Section "Install"
  SetOutPath "${ENLIST32_DIR}"
  File "${PAYLOAD_DIR}\Enlist32.exe"
  SetOutPath "$INSTDIR"
  File "${PAYLOAD_DIR}\ExampleServer.dll"

  Push '"$INSTDIR\ExampleServer.dll"'
  Call RunEnlist32
  Pop $0
  ${If} $0 != 0
    ; Leave nothing behind: undo whatever part of the registration was made
    ; (a refused library is never loaded, and /u then changes nothing), then
    ; the files. RMDir without /r removes the folder only when it is empty.
    Push '/u "$INSTDIR\ExampleServer.dll"'
    Call RunEnlist32
    Pop $1
    Delete "$INSTDIR\ExampleServer.dll"
    RMDir "$INSTDIR"
    Delete "${ENLIST32_DIR}\Enlist32.exe"
    RMDir "${ENLIST32_DIR}"
    !insertmacro EndWithStatus $0
  ${EndIf}

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Enlist32 Example"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
SectionEnd

Section "Uninstall"
  ; Unregister before the files go: Enlist32.exe loads the installed library.
  Push '/u "$INSTDIR\ExampleServer.dll"'
  Call un.RunEnlist32
  Pop $0
  ${If} $0 != 0
    ; Files and uninstaller stay, so that the uninstall can be run again.
    !insertmacro EndWithStatus $0
  ${EndIf}
  Delete "$INSTDIR\ExampleServer.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${ENLIST32_DIR}\Enlist32.exe"
  RMDir "${ENLIST32_DIR}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
