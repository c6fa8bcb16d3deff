; The per-user installer and uninstaller of Velotrand for Windows x64.
; Built by installer/build (make dist), which passes:
;   VERSION  the program's version, such as 0.3.0
;   EXE      the Velotrand.exe to install
;   COM      the Velotrand.com to install beside it (the console companion)
;   SIDE_PICTURE  the welcome and finish pages' picture (scripts/draw_installer_picture)
;   OUTFILE  the installer to write
; No administrator rights: everything goes under the user's own folders and HKCU.

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef EXE
  !error "EXE is not defined"
!endif
!ifndef COM
  !error "COM is not defined"
!endif
!ifndef SIDE_PICTURE
  !error "SIDE_PICTURE is not defined"
!endif
!ifndef OUTFILE
  !error "OUTFILE is not defined"
!endif

Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velotrand"
!define UNINSTALLER "Desinstalar Velotrand.exe"
!define SHORTCUT "$SMPROGRAMS\Velotrand.lnk"

Name "Velotrand"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Velotrand"
; An upgrade goes where the installed copy is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Velotrand ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=3082 "ProductName" "Velotrand"
VIAddVersionKey /LANG=3082 "CompanyName" "Velotrand"
VIAddVersionKey /LANG=3082 "FileDescription" "Instalador de Velotrand"
VIAddVersionKey /LANG=3082 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=3082 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=3082 "LegalCopyright" "© 2026 Velotrand"

!define MUI_ICON "${__FILEDIR__}\..\src\gui\resources\velotrand.ico"
!define MUI_UNICON "${__FILEDIR__}\..\src\gui\resources\velotrand.ico"
!define MUI_ABORTWARNING
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE_PICTURE}"
!define MUI_UNABORTWARNING

; Our own words on the welcome and finish pages: the stock ones speak of
; restarting «su ordenador», which a per-user install never does.
!define MUI_WELCOMEPAGE_TITLE "Instalar Velotrand"
!define MUI_WELCOMEPAGE_TEXT "Velotrand convierte los teléfonos en lectores de códigos de barras para esta PC: lo que se escanea se escribe en la ventana que tiene el teclado.$\r$\n$\r$\nSe instala solo para su usuario, sin permisos de administrador. Si Velotrand está abierto, se cierra durante la instalación y vuelve a abrirse al terminar.$\r$\n$\r$\nPulse Siguiente para continuar."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The finish page starts the agent (checked by default); a silent install
; shows no pages and so starts nothing.
!define MUI_FINISHPAGE_RUN "$INSTDIR\Velotrand.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir Velotrand ahora"
!define MUI_FINISHPAGE_TITLE "Velotrand está instalado"
!define MUI_FINISHPAGE_TEXT "Velotrand vive junto al reloj, en el área de notificación: un clic en su ícono abre su ventana. Para empezar, conecte esta PC con su cuenta y vincule un teléfono."
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Spanish"

; Asks the installed agent of this user to quit ("Velotrand.exe --quit" waits
; for it and ends with 0 once no agent runs any more), then makes sure the file
; is free: a running program cannot be opened for writing. That also covers an
; older program without --quit and an agent started with another configuration.
; While the file stays in use, an interactive run asks the user to close
; Velotrand and retry; a silent one ends with error level 3 and changes nothing.
; Set when the program file was in use before the quit: an agent of this
; install was running, and the install starts it again when it is done.
Var agentWasRunning

!macro CLOSE_AGENT prefix
Function ${prefix}closeAgent
  StrCpy $agentWasRunning 0
  ${IfNot} ${FileExists} "$INSTDIR\Velotrand.exe"
    Return
  ${EndIf}
  ClearErrors
  FileOpen $1 "$INSTDIR\Velotrand.exe" a
  ${If} ${Errors}
    StrCpy $agentWasRunning 1
  ${Else}
    FileClose $1
  ${EndIf}
  DetailPrint "Cerrando Velotrand…"
  again:
  ClearErrors
  ; The command line itself is no news for the user: the line above says it.
  SetDetailsPrint none
  ExecWait '"$INSTDIR\Velotrand.exe" --quit'
  SetDetailsPrint both
  ; A program that has ended frees its file at once or nearly.
  StrCpy $2 0
  ${Do}
    ClearErrors
    FileOpen $1 "$INSTDIR\Velotrand.exe" a
    ${IfNot} ${Errors}
      FileClose $1
      Return
    ${EndIf}
    IntOp $2 $2 + 1
    ${IfThen} $2 >= 10 ${|} ${ExitDo} ${|}
    Sleep 300
  ${Loop}
  DetailPrint "Velotrand sigue abierto."
  ${If} ${Silent}
    SetErrorLevel 3
    Quit
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
    "Velotrand sigue abierto.$\r$\n$\r$\nCierre Velotrand (su ícono junto al reloj › Salir de Velotrand) y pulse Reintentar." \
    IDRETRY again
  Abort "Velotrand sigue abierto: no se cambió nada."
FunctionEnd
!macroend
!insertmacro CLOSE_AGENT ""
!insertmacro CLOSE_AGENT "un."

Section "Velotrand"
  Call closeAgent
  SetOutPath "$INSTDIR"
  File "/oname=Velotrand.exe" "${EXE}"
  File "/oname=Velotrand.com" "${COM}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortCut "${SHORTCUT}" "$INSTDIR\Velotrand.exe" "" "$INSTDIR\Velotrand.exe" 0 \
    SW_SHOWNORMAL "" "Lectores de códigos con el teléfono"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Velotrand"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Velotrand"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\Velotrand.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ; Scans go on being typed after an upgrade, silent or not: the agent that was
  ; closed for it starts again, in the background as sign-in starts it.
  ${If} $agentWasRunning == 1
    Exec '"$INSTDIR\Velotrand.exe" --background'
  ${EndIf}
SectionEnd

; The uninstaller runs from a copy in the temporary folder, so it can remove
; itself. The agent's own --unregister removes the velotrand: scheme and the
; start-at-sign-in value where they open this very program.
Section "Uninstall"
  Call un.closeAgent
  ${If} ${FileExists} "$INSTDIR\Velotrand.exe"
    ExecWait '"$INSTDIR\Velotrand.exe" --unregister' $0
    ${If} $0 != 0
      DetailPrint "Velotrand.exe --unregister terminó con $0."
    ${EndIf}
  ${EndIf}

  Delete "$INSTDIR\Velotrand.exe"
  Delete "$INSTDIR\Velotrand.com"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; The settings, history and log, with the page window's browser profile
  ; inside them: kept unless the user asks (a silent uninstall keeps them).
  ${If} ${FileExists} "$APPDATA\Velotrand\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
      "¿Borrar también la configuración, el historial y el registro de Velotrand?$\r$\n$\r$\n$APPDATA\Velotrand$\r$\n$\r$\nSi los conserva, una nueva instalación los usará." \
      /SD IDNO IDNO keep
    RMDir /r "$APPDATA\Velotrand"
    keep:
  ${EndIf}
SectionEnd
