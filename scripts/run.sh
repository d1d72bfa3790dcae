#!/usr/bin/env bash
# Installs what is missing, builds, and starts the app in its own demo profile.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LEXDRILL_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
export LEXDRILL_PROFILE_DIR="${LEXDRILL_PROFILE_DIR:-$root/.demo/profile}"
mkdir -p "$LEXDRILL_PROFILE_DIR"
exec "$build/src/lexdrill" "$@"
