# The Wine environment of a Windows build tree, for wine-run.sh and
# tools/wine-session.sh: after ". cmake/wine-env.sh", "wine_env BUILD_DIR"
# exports it. The prefix lives in the build tree (or where
# TORVASIN_WINEPREFIX says); Wine's own messages are off unless WINEDEBUG
# asks for them; no .NET or browser engine is installed into a new prefix.
wine_env() {
    WINEPREFIX=${TORVASIN_WINEPREFIX:-$(cd "$1" && pwd)/wineprefix}
    WINEDEBUG=${WINEDEBUG:--all}
    WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
}
