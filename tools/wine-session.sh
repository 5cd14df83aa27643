#!/usr/bin/env bash
# Starts or stops the Wine prefix of a Windows build tree:
#   wine-session.sh start BUILD_DIR   creates the prefix if needed, keeps a server up
#   wine-session.sh stop BUILD_DIR    ends the server
set -euo pipefail
action=$1
. "$(dirname "$0")/../cmake/wine-env.sh"
wine_env "$2"

case "$action" in
    start)
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            wineboot -i >/dev/null 2>&1
            wineserver -w
        fi
        # A persistent server, and Wine's own services started once under it,
        # away from any pipe: a service started by the first test program
        # would hold that program's output open. Each program then starts in
        # a fraction of a second.
        setsid wineserver -p </dev/null >/dev/null 2>&1 &
        setsid wine wineboot </dev/null >/dev/null 2>&1
        ;;
    stop)
        wineserver -k 2>/dev/null || true
        ;;
esac
