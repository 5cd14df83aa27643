#!/bin/sh
# Runs a Windows program under Wine with the environment of its build tree,
# the folder of the program (see wine-env.sh).
. "$(dirname "$0")/wine-env.sh"
wine_env "$(dirname "$1")"
exec wine "$@"
