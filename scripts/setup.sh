#!/usr/bin/env bash
# Installs what the build needs from Debian's packages (only what is missing), then configures
# and builds into ./build. With --tests it also installs what the tests use.
#   scripts/setup.sh [--tests]
set -euo pipefail
cd "$(dirname "$0")/.."

# help2man makes the command line's manual page from its --help.
packages=(cmake make g++ pkg-config zlib1g-dev libxml2-dev nlohmann-json3-dev qt6-base-dev libisal-dev
          help2man)
if [[ "${1:-}" == "--tests" ]]; then
    # unzip and python3 read our output independently; LibreOffice opens what we repair;
    # clang and its runtimes build the fuzzer (scripts/fuzz.sh); the rest check the installed
    # tree and the Debian package (tests/install/check_install.sh).
    packages+=(libgtest-dev unzip zip python3 libreoffice-draw-nogui clang libclang-rt-14-dev
               desktop-file-utils appstream man-db dpkg-dev file lintian)
fi

scripts/install-packages.sh "${packages[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
