#!/usr/bin/env bash
# task.edb deleted and then replaced while the alarm clock runs: the deleted file is made
# again at once, and a backup moved over it is opened; its once task rings at its second and
# is removed from that file afterwards. A file whose field list is empty, moved over it, is
# not taken for a store: the running copy, --list and --add all say so and end in order,
# and the file is left as it was.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 180 "$0" "$run"

scratch_work store_file run/out.log

copy_run music.db
x_env "$work"
export SDL_AUDIODRIVER=dummy
db="$work/run/task.edb"

(cd "$work/run" && exec ./TolvaneTVX >"$work/run/out.log" 2>&1) &
pid=$!
for _ in $(seq 1 100); do [ -n "$(visible "$main_title")" ] && break; sleep 0.05; done
[ -n "$(visible "$main_title")" ] || fail "the main window did not appear"
for _ in $(seq 1 100); do [ -f "$db" ] && break; sleep 0.05; done
[ -f "$db" ] || fail "no task.edb at start"
sleep 0.5

# Deleted: made again within the look at the file a second.
cp "$db" "$work/backup.edb"
rm -f "$db"
for _ in $(seq 1 60); do [ -f "$db" ] && break; sleep 0.05; done
[ -f "$db" ] || fail "a deleted task.edb was not made again"
[ "$(sqlite3 -cmd ".timeout 3000" "$db" "SELECT count(*) FROM records")" = 1 ] || fail "the task.edb made again lacks its countdown slot"

# Replaced: a backup holding a once task a few seconds ahead is moved over it.
target=$(( $(date +%s) + 6 ))
c=$(printf '%02X%02X%02X' "$(date -d "@$target" +%-H)" "$(date -d "@$target" +%-M)" "$(date -d "@$target" +%-S)")
sqlite3 -cmd ".timeout 3000" "$work/backup.edb" \
    "INSERT INTO records(num, B, C, D, E) VALUES((SELECT MAX(num) + 1 FROM records), x'0100', x'$c', '1备份里的闹钟', '0|1|')"
mv "$work/backup.edb" "$db"

ring=""
while :; do
    ring=$(visible "$ring_title")
    [ -n "$ring" ] && break
    [ "$(date +%s)" -le $(( target + 2 )) ] || fail "the backup's once task did not ring"
    sleep 0.02
done
[ "$(date +%s)" -ge "$target" ] || fail "rang before its second"
xdotool mousemove --window "$ring" 138 156 click 1
for _ in $(seq 1 40); do [ -z "$(visible "$ring_title")" ] && break; sleep 0.05; done
[ -z "$(visible "$ring_title")" ] || fail "the ring window stayed open after 知道了"
left=""
for _ in $(seq 1 40); do
    left=$(sqlite3 -cmd ".timeout 3000" "$db" "SELECT count(*) FROM records WHERE num >= 2 AND deleted = 0")
    [ "$left" = 0 ] && break
    sleep 0.05
done
[ "$left" = 0 ] || fail "the rung once task is still in the task.edb moved in"

# A task.edb naming no fields.
cp "$db" "$work/odd.edb"
sqlite3 -cmd ".timeout 3000" "$work/odd.edb" "DELETE FROM fields"
cp "$work/odd.edb" "$work/odd-before.edb"
mv "$work/odd.edb" "$db"
sleep 1.5
kill -0 "$pid" 2>/dev/null || fail "the running copy ended when a task.edb naming no fields was moved over its own"
for args in "--list" "--add 07:30:00"; do
    status=0
    # shellcheck disable=SC2086 # the arguments are meant to be split
    (cd "$work/run" && DISPLAY= ./TolvaneTVX $args >"$work/cli.log" 2>&1) || status=$?
    [ "$status" -lt 128 ] || fail "TolvaneTVX $args died with signal $(( status - 128 )) on a task.edb naming no fields"
    [ "$status" != 0 ] || fail "TolvaneTVX $args reported success on a task.edb naming no fields: $(cat "$work/cli.log")"
done
cmp -s "$db" "$work/odd-before.edb" || fail "a task.edb naming no fields was changed"
kill -0 "$pid" 2>/dev/null || fail "the running copy ended after the command line met the odd task.edb"
echo "store_file: ok"
