#!/usr/bin/env bash
# installer_pages.sh SETUP FOLDER PROGRAM: runs the installer as a user does, on the caller's X
# display (tests/support/own_display.sh gives it one of its own, 24 bits deep), and
# photographs its pages into FOLDER: 1-bienvenida.png, 2-carpeta.png, 3-terminado.png.
# PROGRAM is where the installed Velotrand.exe lands (a Unix path): the finish page
# is photographed once it is there. The installer is ended on its finish page, so
# that it opens nothing; what it installed stays. Exits non-zero when the installer
# shows no window or installs nothing.
set -euo pipefail
setup=$1 out=$2 program=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
wine "$setup" >/dev/null 2>&1 &
installer=$!
trap 'kill "$installer" 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT

window() { xdotool search --name '^Instalación de Velotrand' 2>/dev/null | head -n 1; }
shot() { python3 "$here/screenshot.py" "$out/$1.png"; }

for _ in $(seq 150); do [ -n "$(window)" ] && break; sleep 0.2; done
[ -n "$(window)" ] || { echo "installer_pages.sh: no installer window" >&2; exit 1; }
sleep 1
shot 1-bienvenida
xdotool key Return
sleep 1
shot 2-carpeta
xdotool key Return
for _ in $(seq 150); do [ -f "$program" ] && break; sleep 0.2; done
[ -f "$program" ] || { echo "installer_pages.sh: nothing was installed" >&2; exit 1; }
sleep 2
shot 3-terminado
