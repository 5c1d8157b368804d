#!/usr/bin/env bash
# Puts the alarm clock into the desktop's application menu for the current user: a launcher
# (~/.local/share/applications/tolvane-tvx.desktop) that starts TolvaneTVX of the run folder
# it was installed from, and the program's icon in the icon theme's sizes.
#
#   bash tools/install-menu-entry.sh [run folder]   # default: build/run of this source tree
#   bash tools/install-menu-entry.sh --remove
#
# Run it again after moving the run folder. Needs the build folder (TOLVANE_BUILD, default
# build/) to make its small helper.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOLVANE_BUILD:-$root/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "install-menu-entry: no build in $build; run bash tools/run.sh first" >&2
    exit 1
fi
cmake --build "$build" --target tolvane_menu_entry >/dev/null
helper="$build/platform/tolvane_menu_entry"
if [ "${1:-}" = "--remove" ]; then
    QT_QPA_PLATFORM=offscreen "$helper" --remove
    echo "menu entry removed"
    exit 0
fi
run=${1:-$build/run}
entry=$(QT_QPA_PLATFORM=offscreen "$helper" "$run" "$root/assets")
# Menus and icon caches that watch these folders pick the entry up; refresh those that do not.
command -v update-desktop-database >/dev/null && update-desktop-database -q "$(dirname "$entry")" || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor" 2>/dev/null || true
echo "menu entry installed: $entry"
