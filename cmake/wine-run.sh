#!/bin/sh
# Runs a Windows program under Wine with a prefix in the build tree. The build
# tree is the folder of the program unless TORVASIN_WINEPREFIX names one.
program=$1
prefix=${TORVASIN_WINEPREFIX:-$(cd "$(dirname "$program")" && pwd)/wineprefix}
export WINEPREFIX="$prefix"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
