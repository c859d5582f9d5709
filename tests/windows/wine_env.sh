#!/bin/sh
# Runs a command (wine PROGRAM..., wineboot, wineserver -k) in the Wine
# prefix given first, headless: no display, no debug output, and no dialog
# that could wait for a click (the Mono and Gecko installers are turned off).
# Usage: wine_env.sh PREFIX COMMAND [ARG...]
set -e
WINEPREFIX=$1
shift
mkdir -p "$WINEPREFIX"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
exec "$@"
