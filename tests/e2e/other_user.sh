#!/usr/bin/env bash
# The alarm clock beside another local user (nobody, uid 65534), the program run as root:
# - unknown options and stray arguments are refused with status 2 naming them, with no display
#   and without making anything;
# - as nobody with an installed-style program folder: --help and --version make nothing;
#   --add under umask 000 makes the data folder 0700 and task.edb 0600;
# - in the run folder under umask 000 the program makes task.edb and music.db 0600;
# - nobody holding a lock on the data folder does not keep the program from starting, and
#   nobody can neither open its lock file nor reach its socket;
# - with the socket opened to nobody by hand, nobody's "rescan" is closed unanswered; then,
#   while nobody holds 1,100 connections to it and the program may have 1,024 descriptors,
#   the owner's --add still reaches the running copy and its alarm rings;
# - a runtime folder name taken first by nobody is not used: a box (and --add's stderr) says why.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"

# Without a display: the refusals come before any window system is looked for.
tvx_bare() { (cd "$work/run" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb ./TolvaneTVX "$@"); }
if [ -z "${TOLVANE_E2E_DISPLAY:-}" ]; then
    scratch_work other_user out.log
    copy_run
    for args in "--frobnicate" "--ad 07:00" "--remove 1" "stray" "-autorun stray" "--list extra"; do
        status=0
        # shellcheck disable=SC2086
        err=$(tvx_bare $args 2>&1 >/dev/null) || status=$?
        [ "$status" = 2 ] || fail "'$args' gave status $status, expected 2: $err"
        bad=${args##* }
        [ "$args" = "--ad 07:00" ] && bad=--ad
        [ "$args" = "--remove 1" ] && bad=--remove
        grep -qF -- "$bad" <<<"$err" || fail "the message for '$args' does not name $bad: $err"
    done
    [ ! -e "$work/run/task.edb" ] || fail "a refused command line made task.edb"
    trap - EXIT
    end_scratch_work
fi

x_display TOLVANE_E2E_DISPLAY 90 "$0" "$run"

scratch_work other_user out.log
nobody_pid=""
end_all() {
    if [ -n "$nobody_pid" ]; then kill "$nobody_pid" 2>/dev/null || true; wait "$nobody_pid" 2>/dev/null || true; fi
    end_scratch_work
}
trap end_all EXIT
copy_run music.db
x_env "$work"
export SDL_AUDIODRIVER=dummy
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
py=/usr/bin/python3   # the system's, which user nobody may run
if [ "$(id -u)" != 0 ] || ! as_nobody "$py" -c "" 2>/dev/null; then
    echo "other_user: skipped the checks beside user nobody: they need root and setpriv"
    exit 0
fi
chmod 755 "$work"   # the run folder reachable by nobody; the runtime folder stays 0700

# Nobody's own installed-style copy: a program folder it cannot write, a home of its own.
nb="$work/nobody"
mkdir -p "$nb/home" "$nb/tmp"
cp -r "$run" "$nb/prog"
rm -f "$nb/prog/task.edb" "$nb/prog/music.db" "$nb/prog/config.ini"
chown 65534:65534 "$nb/home"
chmod 700 "$nb/home"
chmod 1777 "$nb/tmp"
nobody_tvx() {
    (cd "$nb" && umask 000 && as_nobody env -i HOME="$nb/home" TMPDIR="$nb/tmp" LC_ALL=C.UTF-8 \
        ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} "$nb/prog/TolvaneTVX" "$@")
}
nobody_tvx --help >/dev/null || fail "--help failed as nobody"
nobody_tvx --version >/dev/null || fail "--version failed as nobody"
[ ! -e "$nb/home/.local" ] || fail "--help or --version made $(find "$nb/home" | tr '\n' ' ')"
nobody_tvx --add 7:00 --prompt secret >/dev/null || fail "--add failed as nobody"
data="$nb/home/.local/share/tolvane"
[ "$(stat -c %a "$data")" = 700 ] || fail "the data folder is $(stat -c %a "$data"), expected 700"
[ "$(stat -c %a "$data/task.edb")" = 600 ] || fail "task.edb is $(stat -c %a "$data/task.edb"), expected 600"
[ "$(stat -c %a "$nb/tmp/tolvane-65534")" = 700 ] || fail "the runtime folder of nobody is not 700"

# Nobody locks the data folder (as it could before) while the program starts.
setpriv --reuid=65534 --regid=65534 --clear-groups "$py" -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY); fcntl.flock(fd, fcntl.LOCK_EX)
open(sys.argv[2], "w").close(); time.sleep(60)' "$work/run" "$nb/tmp/locked" &
nobody_pid=$!
for _ in $(seq 1 100); do [ -e "$nb/tmp/locked" ] && break; sleep 0.05; done
[ -e "$nb/tmp/locked" ] || fail "nobody could not lock the run folder"
(cd "$work/run" && umask 000 && ulimit -n 1024 && exec ./TolvaneTVX >"$work/out.log" 2>&1) &
pid=$!
wait_main_window
wait_task_file
for _ in $(seq 1 100); do [ -f "$work/run/music.db" ] && break; sleep 0.05; done
for f in task.edb music.db; do
    [ "$(stat -c %a "$work/run/$f")" = 600 ] || fail "$f is $(stat -c %a "$work/run/$f"), expected 600"
done
kill "$nobody_pid"; wait "$nobody_pid" 2>/dev/null || true; nobody_pid=""

sock=$(ls "$XDG_RUNTIME_DIR"/tolvane-*.sock)
lock=${sock%.sock}.lock
probe='
import socket, sys
try:
    open(sys.argv[2]); print("lock opened"); sys.exit(1)
except PermissionError: pass
s = socket.socket(socket.AF_UNIX)
try:
    s.connect(sys.argv[1]); print("connected"); sys.exit(1)
except PermissionError: pass
'
as_nobody "$py" -c "$probe" "$sock" "$lock" || fail "nobody reached the lock file or the socket"

# The door opened by hand: the program itself closes nobody's connections unread.
chmod 711 "$XDG_RUNTIME_DIR"
chmod 666 "$sock"
answer=$(as_nobody "$py" -c '
import socket, sys
s = socket.socket(socket.AF_UNIX); s.settimeout(5); s.connect(sys.argv[1])
try:
    s.sendall(b"rescan\n"); print(repr(s.recv(16)))
except (ConnectionResetError, BrokenPipeError):
    print(repr(b""))  # closed unread' "$sock") || fail "nobody could not connect through the opened folder"
[ "$answer" = "b''" ] || fail "nobody's rescan was answered: $answer"

(ulimit -n 4096 && exec setpriv --reuid=65534 --regid=65534 --clear-groups "$py" -c '
import socket, sys, time
held = []
for _ in range(1100):
    s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); held.append(s)
open(sys.argv[2], "w").close()
time.sleep(60)' "$sock" "$nb/tmp/held") &
nobody_pid=$!
for _ in $(seq 1 400); do [ -e "$nb/tmp/held" ] && break; sleep 0.05; done
[ -e "$nb/tmp/held" ] || fail "nobody could not open 1,100 connections"
# Closed again (the connections stay): a runtime folder open to others is not used at all.
chmod 700 "$XDG_RUNTIME_DIR"

target=$(( $(date +%s) + 5 ))
added=$(env -u DISPLAY bash -c "cd '$work/run' && ./TolvaneTVX --add $(date -d "@$target" +%H:%M:%S) --prompt 他人测试") ||
    fail "--add failed"
grep -q "正在运行的闹钟已读入这个任务" <<<"$added" || fail "--add did not reach the running copy: $added"
while [ -z "$(visible "$ring_title")" ]; do
    [ "$(date +%s)" -le $(( target + 5 )) ] || fail "no ring window within 5 s of the task's second"
    sleep 0.05
done
kill -0 "$pid" 2>/dev/null || fail "the program ended"
stop_program

# Without a private runtime folder, and the program's own folder for it made first by nobody:
# not used; the alarm clock still starts and says why in a box, the command line on stderr.
unset XDG_RUNTIME_DIR
export TMPDIR="$nb/taken"
mkdir -p "$TMPDIR/tolvane-0"
chmod 755 "$TMPDIR"
chmod 700 "$TMPDIR/tolvane-0"
chown 65534:65534 "$TMPDIR/tolvane-0"
(cd "$work/run" && exec ./TolvaneTVX >"$work/out.log" 2>&1) &
pid=$!
wait_main_window
wait_for "Tolvane" || fail "no box said that the one-copy lock could not be had"
status=0
err=$(env -u DISPLAY bash -c "cd '$work/run' && ./TolvaneTVX --add 7:00" 2>&1 >/dev/null) || status=$?
[ "$status" = 0 ] || fail "--add gave status $status"
grep -q "65534" <<<"$err" || fail "--add did not say why it cannot reach the alarm clock: $err"
echo "other_user: ok"
