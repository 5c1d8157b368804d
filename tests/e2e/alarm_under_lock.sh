#!/usr/bin/env bash
# The real program's once alarm falls due while another program (an sqlite3 shell) holds
# task.edb in an exclusive transaction: it rings at its second all the same, and its once task
# is removed from task.edb after the lock has gone.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 280 "$0" "$run"
faketime_preload alarm_under_lock
scratch_work alarm_under_lock out.log
x_env "$work"
export SDL_AUDIODRIVER=dummy TZ=UTC
stamp="$work/faketime"
rings=()   # the program's time (UTC, HH:MM:SS) at which each ring window was seen

fresh_faked_run "2026-12-09 11:59:40"
sqlite3 "$work/run/task.edb" "INSERT INTO records(num, deleted, B, C, D, E) VALUES
    (2, 0, x'0100', x'0C0000', '1开会', '0|1|');"
set_clock "2026-12-09 11:59:40"
start_faked
wait_main_window
sleep 5
# Locked from 11:59:45 for 15 s (past the store's own 2 s wait and the alarm's second).
(printf 'BEGIN EXCLUSIVE;\n'; sleep 15; printf 'ROLLBACK;\n') | sqlite3 "$work/run/task.edb" &
locker=$!
watch_rings 1 25
[ "${#rings[@]}" = 1 ] || fail "the alarm under the lock did not ring"
[[ "${rings[0]}" > "11:59:59" && "${rings[0]}" < "12:00:04" ]] || fail "the alarm under the lock rang at ${rings[0]}"
wait "$locker"
left=1
for _ in $(seq 1 200); do
    # The program writes (the removal, a purge) just as the lock goes: a look that meets its
    # lock is asked again.
    left=$(sqlite3 "$work/run/task.edb" "SELECT count(*) FROM records WHERE num >= 2 AND deleted = 0") || left=1
    [ "$left" = 0 ] && break
    sleep 0.1
done
[ "$left" = 0 ] || fail "the once task that rang under the lock is still in task.edb"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "under a lock: rang at ${rings[0]}, once task removed afterwards"
echo "alarm_under_lock: ok"
