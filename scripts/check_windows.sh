#!/usr/bin/env bash
# Compiles the Windows-only sources with mingw-w64 (syntax and types only, no
# link) and the resource script with its windres, so that the Windows build
# breaks here first. Qt's headers are the Linux ones: they are the same for
# both systems apart from the generated configuration, which syntax checks
# do not depend on.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cxx=x86_64-w64-mingw32-g++
windres=x86_64-w64-mingw32-windres
for tool in "$cxx" "$windres"; do
  if ! command -v "$tool" >/dev/null; then
    echo "check_windows: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done

qt_includes=()
for dir in $(pkg-config --cflags-only-I Qt6Widgets); do
  dir="${dir#-I}"
  case "$dir" in */mkspecs/*) continue ;; esac
  qt_includes+=(-isystem "$dir")
done

flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Werror
  -DUNICODE -D_UNICODE -DQT_NO_CAST_FROM_ASCII -DQT_NO_CONTEXTLESS_CONNECT
  -DQT_NO_NARROWING_CONVERSIONS_IN_CONNECT -DQT_NO_URL_CAST_FROM_STRING -DQT_NO_FOREACH
  -I"$root/src/core" -I"$root/src/ui" "${qt_includes[@]}")

status=0
shopt -s nullglob
for source in "$root"/src/core/platform/win/*.cpp "$root"/src/ui/platform/win/*.cpp; do
  if ! "$cxx" "${flags[@]}" "$source"; then
    echo "check_windows: ${source#"$root"/} does not compile for Windows" >&2
    status=1
  fi
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The plain Win32 helpers (no Qt) also link, against the libraries the build
# names for them.
cat >"$scratch/link_check.cpp" <<'CPP'
#include "platform/win/win32_console.h"
#include "platform/win/win32_title_bar_theme.h"
int main()
{
    attachWin32Console();
    return applyWin32TitleBarTheme(GetConsoleWindow()) ? 0 : readWin32AppsUseLightTheme() + 2;
}
CPP
if ! "$cxx" -std=c++20 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -I"$root/src/core" \
  "$scratch/link_check.cpp" "$root"/src/core/platform/win/win32_*.cpp -ldwmapi \
  -o "$scratch/link_check.exe"; then
  echo "check_windows: the Win32 helpers do not link" >&2
  status=1
fi
if ! "$windres" -I"$root/src/host/win" -i "$root/src/host/win/lexdrill.rc" -O coff \
  -o "$scratch/lexdrill.res.o"; then
  echo "check_windows: src/host/win/lexdrill.rc does not compile" >&2
  status=1
fi

if [ "$status" -eq 0 ]; then
  echo "check_windows: Windows sources and resources compile"
fi
exit "$status"
