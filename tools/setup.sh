#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, as root:
#   tools/setup.sh main   the libraries for both targets and the arena
#                         (tools/main.sh)
#   tools/setup.sh [all]  that and everything the tests and the benchmarks
#                         use
# One query finds what is installed; only the missing packages are fetched,
# and nothing at all happens when everything is there.
set -euo pipefail

main=(
    cmake ninja-build g++
    g++-mingw-w64-i686-posix binutils-mingw-w64-i686
    libcli11-dev zlib1g-dev libz-mingw-w64-dev libjs-chart.js
    libseccomp-dev libtomlplusplus-dev nlohmann-json3-dev libcpp-httplib-dev
)
tests=(
    clang libclang-rt-14-dev clang-format
    googletest libgtest-dev libbenchmark-dev
    wine wine32 valgrind librsvg2-bin
    chromium chromium-driver python3 python3-selenium python3-pil fonts-dejavu-core help2man
    slurm-wlm munge
    python3-dev pybind11-dev python3-pandas python3-matplotlib jupyter-nbconvert python3-ipykernel
)
case "${1:-all}" in
    main) packages=("${main[@]}") ;;
    all) packages=("${main[@]}" "${tests[@]}") ;;
    *)
        echo "setup: unknown set '$1' (main or all)" >&2
        exit 2
        ;;
esac

declare -A installed=()
while read -r status package; do
    [ "$status" = ii ] && installed[$package]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
    [ -n "${installed[$package]:-}" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
fi
echo "setup: installing ${missing[*]}" >&2
if [[ " ${missing[*]} " == *" wine32 "* ]]; then
    dpkg --add-architecture i386
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
