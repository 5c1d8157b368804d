#!/usr/bin/env bash
# The alarm clock starts (as at log-in) while another program holds task.edb locked (a backup):
# the box naming the busy file appears, and while it stays unanswered, the lock goes and the
# store's once task rings at its second all the same.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 180 "$0" "$run"

scratch_work busy_start run/out.log

copy_run music.db
x_env "$work"
export SDL_AUDIODRIVER=dummy
db="$work/run/task.edb"

# A store made by the program itself (through an add), then holding only a once task ahead.
(cd "$work/run" && DISPLAY= ./TolvaneTVX --add 00:00:00 >/dev/null 2>&1) || fail "--add could not make task.edb"
target=$(( $(date +%s) + 14 ))
c=$(printf '%02X%02X%02X' "$(date -d "@$target" +%-H)" "$(date -d "@$target" +%-M)" "$(date -d "@$target" +%-S)")
sqlite3 -cmd ".timeout 3000" "$db" \
    "DELETE FROM records WHERE num >= 2; INSERT INTO records(num, B, C, D, E) VALUES((SELECT MAX(num) + 1 FROM records), x'0100', x'$c', '1备份时的闹钟', '0|1|')"

# The backup: an exclusive lock until the file named `release` appears.
python3 - "$db" "$work/release" <<'PY' &
import os, sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute("BEGIN EXCLUSIVE")
open(sys.argv[2] + ".held", "w").close()
while not os.path.exists(sys.argv[2]):
    time.sleep(0.05)
c.execute("ROLLBACK")
PY
holder=$!
for _ in $(seq 1 100); do [ -f "$work/release.held" ] && break; sleep 0.05; done
[ -f "$work/release.held" ] || fail "the lock was not taken"

(cd "$work/run" && exec ./TolvaneTVX >"$work/run/out.log" 2>&1) &
pid=$!
wait_for "任务数据库" || { touch "$work/release"; wait "$holder" || true; fail "no box named the busy task.edb"; }
box=$found
touch "$work/release"
wait "$holder" || fail "the lock holder failed"
[ "$(date +%s)" -lt "$target" ] || fail "starting took too long; the task's second has passed"

ring=""
while :; do
    ring=$(visible "$ring_title")
    [ -n "$ring" ] && break
    [ "$(date +%s)" -le $(( target + 3 )) ] || fail "the once task did not ring while the start-up box waited"
    sleep 0.05
done
[ "$(date +%s)" -ge "$target" ] || fail "rang before its second"
[ -n "$(xdotool search --onlyvisible --name '^任务数据库$' 2>/dev/null | head -n1)" ] || fail "the box was gone before the ring ($box)"
echo "busy_start: ok"
