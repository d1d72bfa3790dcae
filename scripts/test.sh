#!/usr/bin/env bash
# Installs what is missing, checks that the Windows-only sources compile,
# builds, and runs every test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LEXDRILL_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/check_windows.sh"
"$root/scripts/build.sh"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@"
