#!/usr/bin/env bash
# The real program under a clock moved by libfaketime (the kernel announces no change):
# 1. A weekend's suspend, Saturday 08:00 to Monday 13:00 (Europe/Berlin): the daily task, the
#    Sunday-only task and the 13th-only task each ring once; nothing rings twice.
# 2. The autumn hour in Europe/Berlin (2026-10-25): a daily 02:30:00 and a once 02:30:10 ring
#    at the first, summer-time 02:30 (00:30 UTC), not an hour later and not early.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 280 "$0" "$run"
faketime_preload clock_jumps
scratch_work clock_jumps out.log
x_env "$work"
export SDL_AUDIODRIVER=dummy TZ=Europe/Berlin
stamp="$work/faketime"
rings=()   # the program's time (UTC, HH:MM:SS) at which each ring window was seen

# 1. Saturday 12 December 2026, 07:59:45 in Berlin (06:59:45 UTC); the daily task's 08:00
#    is the program's only timer before midnight, and the clock jumps before it.
fresh_faked_run "2026-12-12 06:59:45"
monthly13=$(printf '0103%s' "$(printf '00%.0s' $(seq 1 12))01$(printf '00%.0s' $(seq 1 18))")
sqlite3 "$work/run/task.edb" "INSERT INTO records(num, deleted, B, C, D, E) VALUES
    (2, 0, x'0101', x'080000', '0', '0|1|'),
    (3, 0, x'010201000000000000', x'0A0000', '0', '0|1|'),
    (4, 0, x'$monthly13', x'0B0000', '0', '0|1|');"
set_clock "2026-12-12 06:59:45"
start_faked
wait_main_window
sleep 2
suspend_to "2026-12-14 12:00:00"  # asleep until Monday 13:00 in Berlin
watch_rings 3 45
[ "${#rings[@]}" = 3 ] || fail "expected three rings after the weekend's jump, saw ${#rings[@]} (${rings[*]:-})"
watch_rings 1 3
[ "${#rings[@]}" = 3 ] || fail "a task rang twice after the weekend's jump: ${rings[*]}"
echo "weekend: rings at ${rings[*]} (UTC)"
stop_program

# 2. The autumn hour: 02:29:45 summer time on 25 October 2026 is 00:29:45 UTC.
rings=()
fresh_faked_run "2026-10-25 00:29:45"
sqlite3 "$work/run/task.edb" "INSERT INTO records(num, deleted, B, C, D, E) VALUES
    (2, 0, x'0101', x'021E00', '0', '0|1|'),
    (3, 0, x'0100', x'021E0A', '0', '0|1|');"
set_clock "2026-10-25 00:29:45"
start_faked
wait_main_window
watch_rings 2 40
[ "${#rings[@]}" = 2 ] || fail "expected two rings in the first 02:30, saw ${#rings[@]} (${rings[*]:-})"
[[ "${rings[0]}" > "00:29:59" && "${rings[0]}" < "00:30:05" ]] || fail "02:30:00 rang at ${rings[0]} UTC"
[[ "${rings[1]}" > "00:30:09" && "${rings[1]}" < "00:30:15" ]] || fail "02:30:10 rang at ${rings[1]} UTC"
echo "autumn hour: rings at ${rings[*]} (UTC)"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "clock_jumps: ok"
