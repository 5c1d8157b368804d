#!/usr/bin/env bash
# Builds the Debian package build/tolvane_<version>_<arch>.deb from the build tree (reused
# when it is there, made otherwise) and checks it: lintian (no errors), desktop-file-validate
# and appstreamcli validate.
#
#   bash tools/package.sh            # TOLVANE_BUILD picks another build folder (default build/)
#
# The package is put together with dpkg-deb from a `cmake --install` tree: programs and what
# they ship in /usr/lib/tolvane, TolvaneTVX and tvxkit in /usr/bin (links), the menu entry,
# the icons, the AppStream file, the manual pages and the copyright file under /usr/share.
# The dependencies are computed by dpkg-shlibdeps from the programs' libraries.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOLVANE_BUILD:-$root/build}
bash "$root/tools/install-deps.sh"

if [ ! -f "$build/CMakeCache.txt" ]; then
    if command -v ccache >/dev/null; then
        export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
    fi
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target TolvaneTVX tvxkit tolvane_man >/dev/null

version=$(sed -n 's/^TOLVANE_PACKAGE_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
work="$build/package"
stage="$work/root"
deb="$build/tolvane_${version}_${arch}.deb"
rm -rf "$work"
mkdir -p "$stage"
umask 022
DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
doc="$stage/usr/share/doc/tolvane"
gzip -9n -c "$root/packaging/changelog" >"$doc/changelog.gz"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/lib/tolvane/TolvaneTVX" "$stage/usr/lib/tolvane/tvxkit"

# dpkg-shlibdeps reads debian/control of the folder it runs in.
mkdir -p "$work/debian" "$stage/DEBIAN"
printf 'Source: tolvane\n\nPackage: tolvane\nArchitecture: any\n' >"$work/debian/control"
shlibs=$(cd "$work" && dpkg-shlibdeps -O -e"$stage/usr/lib/tolvane/TolvaneTVX" -e"$stage/usr/lib/tolvane/tvxkit" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
cat >"$stage/DEBIAN/control" <<CONTROL
Package: tolvane
Version: $version
Architecture: $arch
Maintainer: The Tolvane developers <feedback@tolvane.invalid>
Installed-Size: $size
Depends: $shlibs, qt6-qpa-plugins
Recommends: qt6-wayland, qt6-translations-l10n, fonts-wqy-microhei | fonts-wqy-zenhei
Section: utils
Priority: optional
Homepage: http://tolvane.invalid/
Description: multi-task alarm clock
 Tolvane rings at the times you set: once, every day, on chosen weekdays or
 days of the month, with a prompt of your own and sounds you pick. It lives in
 the notification area and shows a ring window when an alarm falls due.
 .
 Tasks can also be added and listed from a terminal (TolvaneTVX --add,
 TolvaneTVX --list). The package also holds tvxkit, a small toolbox (date
 calculator, Base64, network time synchronisation). Each user's tasks and
 settings live in ~/.local/share/tolvane.
CONTROL
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
rm -f "$build"/tolvane_*.deb
fakeroot dpkg-deb --build --root-owner-group -Zxz "$stage" "$deb" >/dev/null

desktop-file-validate "$stage/usr/share/applications/tolvane-tvx.desktop"
appstreamcli validate --no-net --pedantic "$stage"/usr/share/metainfo/*.metainfo.xml
# Errors fail the build; warnings are printed for whoever looks.
lintian --fail-on error "$deb" || { echo "package: lintian reports errors" >&2; exit 1; }
echo "$deb"
