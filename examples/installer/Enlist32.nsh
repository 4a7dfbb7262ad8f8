; Registers and unregisters one library with Enlist32.exe from an NSIS
; installer. Before including, define ENLIST32_DIR, the folder Enlist32.exe is
; installed into (a short, fixed one: Windows cannot start a program whose path
; is longer than MAX_PATH). Needs LogicLib.nsh.
;
;   !insertmacro Enlist32Register "$INSTDIR\server.dll" $0
;       in a section: runs Enlist32.exe on the installed library; $0 gets its
;       exit status (0 registered), or "not started"
;   !insertmacro Enlist32Unregister "$INSTDIR\server.dll" $0
;       the same with /u; in the uninstaller too
;   !insertmacro Enlist32EndWithStatus $0
;       ends the installer with that status as its exit status
;   !insertmacro Enlist32RegisterOrUndo "$INSTDIR\server.dll" $0 CleanUpMacro
;       registers; on failure unregisters, runs the installer's own macro
;       CleanUpMacro (deleting what it installed) and ends with the status
;
; Enlist32.exe starts in the temporary folder: a new process cannot be given a
; current folder beyond MAX_PATH, and the install folder is not kept busy.
!include LogicLib.nsh

!macro Enlist32Run_ Prefix
  ; Runs Enlist32.exe with the arguments on the stack; leaves its exit status
  ; on the stack, or "not started" when it could not be started.
  Function ${Prefix}Enlist32Run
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
!insertmacro Enlist32Run_ ""
!insertmacro Enlist32Run_ "un."

; The installer's and the uninstaller's functions have names of their own.
!macro Enlist32Call_ Arguments Status
  Push '${Arguments}'
  !ifdef __UNINSTALL__
    Call un.Enlist32Run
  !else
    Call Enlist32Run
  !endif
  Pop ${Status}
!macroend

!macro Enlist32Register Library Status
  !insertmacro Enlist32Call_ '"${Library}"' ${Status}
!macroend

!macro Enlist32Unregister Library Status
  !insertmacro Enlist32Call_ '/u "${Library}"' ${Status}
!macroend

; Ends the installer with Enlist32.exe's status as its own exit status (2, the
; aborted installer's, when Enlist32.exe never started).
!macro Enlist32EndWithStatus Status
  ${If} ${Status} == "not started"
    SetErrorLevel 2
  ${Else}
    SetErrorLevel ${Status}
  ${EndIf}
  Abort "Enlist32.exe: ${Status}"
!macroend

; Registers Library; when that fails, undoes whatever part of the registration
; was made (a refused library is never loaded, and /u then changes nothing),
; runs the caller's clean-up macro (deleting what the section installed), and
; ends with Enlist32.exe's status. Status gets 0 when it went well.
!macro Enlist32RegisterOrUndo Library Status CleanUp
  !insertmacro Enlist32Register "${Library}" ${Status}
  ${If} ${Status} != 0
    Push ${Status}
    !insertmacro Enlist32Unregister "${Library}" ${Status}
    Pop ${Status}
    !insertmacro ${CleanUp}
    !insertmacro Enlist32EndWithStatus ${Status}
  ${EndIf}
!macroend
