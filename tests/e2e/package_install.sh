#!/usr/bin/env bash
# The Debian package, installed and used as a person would: tools/package.sh builds it from
# this build tree, `dpkg -x` unpacks it into a scratch root, and the installed TolvaneTVX runs
# as a user who cannot write its program folder (nobody, when the test runs as root; else the
# folder is made read-only). Its data must go to ~/.local/share/tolvane, with the default
# sounds named in the program folder; `TolvaneTVX --add` must reach the running copy, whose
# ring window must appear at the task's second and close on "知道了"; the command line must
# work without a display and report bad arguments with status 2.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"

# Built before the display is started: the package build runs lintian, which takes a while.
if [ -z "${TOLVANE_E2E_DISPLAY:-}" ]; then
    deb=$(TOLVANE_BUILD="$(dirname "$run")" bash "$src/tools/package.sh" 2>&1 | tail -n1)
    [ -f "$deb" ] || { echo "package_install: the package was not built: $deb"; exit 1; }
    export TOLVANE_DEB="$deb"
fi
x_display TOLVANE_E2E_DISPLAY 180 "$0" "$run"

work=$(mktemp -d)
chmod 0755 "$work"
pid=""
cleanup() {
    # $pid is the subshell that waits for the program (its only child): the program is ended
    # first, so the subshell ends with it and nothing still writes the data folder below.
    if [ -n "$pid" ]; then
        pkill -TERM -P "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package_install: $*"; [ -f "$work/out.log" ] && sed -n 1,40p "$work/out.log"; exit 1; }

dpkg -x "$TOLVANE_DEB" "$work/root"
lib="$work/root/usr/lib/tolvane"
[ -x "$lib/TolvaneTVX" ] && [ -L "$work/root/usr/bin/TolvaneTVX" ] || fail "the package does not hold the programs"
home="$work/home"
mkdir -p "$home/xdg"
chmod 0700 "$home/xdg"

# Who runs the program: a user who cannot write the program folder. Root can write any
# folder, so as root the program runs as nobody; another user gets a read-only folder.
if [ "$(id -u)" = 0 ]; then
    chown -R nobody:nogroup "$home"
    as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"; }
else
    chmod -R a-w "$work/root"
    as_user() { "$@"; }
fi
# The program sees only what a person's session would give it: no XDG_DATA_HOME. (A
# sanitizer build keeps its options.)
tvx() {
    as_user env -i PATH="$work/root/usr/bin:/usr/bin:/bin" HOME="$home" LC_ALL=C.UTF-8 \
        XDG_RUNTIME_DIR="$home/xdg" XDG_CONFIG_HOME="$home/.config" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$home/xdg/no-session-bus" SDL_AUDIODRIVER=dummy \
        ${DISPLAY:+DISPLAY="$DISPLAY"} ${QT_QPA_PLATFORM:+QT_QPA_PLATFORM="$QT_QPA_PLATFORM"} \
        ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
        "$@"
}
data="$home/.local/share/tolvane"

# The command line works without a display, in Chinese, with its exit statuses.
out=$(DISPLAY= tvx TolvaneTVX --help) || fail "--help failed"
grep -q "用法" <<<"$out" || fail "--help is not the Chinese usage: $out"
status=0
err=$(DISPLAY= tvx TolvaneTVX --add 7:30 --weekly 1-9 2>&1) || status=$?
[ "$status" = 2 ] || fail "a bad day code gave status $status, expected 2"
grep -q "1-9" <<<"$err" || fail "the message does not name the bad part: $err"

export QT_QPA_PLATFORM=xcb
(tvx TolvaneTVX >"$work/out.log" 2>&1) &
pid=$!
main=""
for _ in $(seq 1 200); do
    main=$(visible "$main_title")
    [ -n "$main" ] && break
    sleep 0.05
done
[ -n "$main" ] || fail "the installed program's main window did not appear"
for _ in $(seq 1 100); do [ -f "$data/task.edb" ] && break; sleep 0.05; done
[ -f "$data/task.edb" ] || fail "task.edb was not made in $data"
[ -f "$data/music.db" ] || fail "music.db was not made in $data"
ls "$lib" | grep -q -E '^(task\.edb|music\.db|config\.ini)$' && fail "data was written into the program folder"
iconv -f GB18030 -t UTF-8 "$data/music.db" | grep -q "$lib/默认闹铃.mp3" || fail "music.db does not name the installed default sound"

target=$(( $(date +%s) + 5 ))
added=$(DISPLAY= tvx TolvaneTVX --add "$(date -d "@$target" +%H:%M:%S)" --prompt "安装包测试") || fail "--add failed"
echo "$added"
grep -q "正在运行的闹钟已读入这个任务" <<<"$added" || fail "--add did not reach the running copy"
[ "$(date +%s)" -lt "$target" ] || fail "adding took too long; the task's second has passed"

ring=""
while :; do
    ring=$(visible "$ring_title")
    [ -n "$ring" ] && break
    [ "$(date +%s)" -le $(( target + 5 )) ] || fail "no ring window within 5 s of the task's second"
    sleep 0.05
done
echo "ring window shown at $(date +%T.%N), task at $(date -d "@$target" +%T)"
# "知道了" lies at 107,144 (62 x 24) in the ring window.
xdotool mousemove --window "$ring" 138 156 click 1
for _ in $(seq 1 40); do [ -z "$(visible "$ring_title")" ] && break; sleep 0.05; done
[ -z "$(visible "$ring_title")" ] || fail "the ring window stayed open after 知道了"
listed=""
for _ in $(seq 1 40); do
    listed=$(DISPLAY= tvx TolvaneTVX --list) || fail "--list failed"
    [ -z "$listed" ] && break
    sleep 0.05
done
[ -z "$listed" ] || fail "the once task is still listed after its ring: $listed"
kill -0 "$pid" 2>/dev/null || fail "the program ended after the ring"
echo "package_install: ok"
