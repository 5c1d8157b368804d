#!/usr/bin/env bash
# The manual pages as `man` shows them after an install: English by default, Chinese for a
# zh_CN locale, both with the project's version in their footer and rendered without groff
# warnings (a Chinese line with nowhere to break would be one).
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
build=$(dirname "$run")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "manual_pages: $*"; exit 1; }

version=$(sed -n 's/^TOLVANE_PACKAGE_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no TOLVANE_PACKAGE_VERSION in $build/CMakeCache.txt"
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
export MANPATH="$work/root/usr/share/man" LC_ALL=C.UTF-8 MANWIDTH=80 MAN_DISABLE_SECCOMP=1
for lang in en zh_CN; do
    for page in TolvaneTVX tvxkit; do
        where=$(man -L "$lang" -w "$page")
        case "$lang:$where" in
            en:"$MANPATH/man1/$page.1.gz" | zh_CN:"$MANPATH/zh_CN/man1/$page.1.gz") ;;
            *) fail "man -L $lang finds $page at $where" ;;
        esac
        man --warnings -L "$lang" "$page" >"$work/out" 2>"$work/err"
        [ ! -s "$work/err" ] || { cat "$work/err"; fail "groff warns about the $lang page of $page"; }
        tail -n1 "$work/out" | grep -q "Tolvane $version " || fail "the $lang page of $page is not of version $version"
        heading=NAME
        [ "$lang" = zh_CN ] && heading=名称
        grep -q "^$heading" "$work/out" || fail "the $lang page of $page has no $heading"
    done
done
echo "manual_pages: ok"
