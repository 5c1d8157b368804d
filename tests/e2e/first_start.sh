#!/usr/bin/env bash
# First start in an empty run directory creates task.edb with exactly the default record and
# the default music.db, and no config.ini; a second start changes none of them. Only one copy
# runs per run directory.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$run/TolvaneTVX" "$work/"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$work/xdg" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

start() {  # runs the program until task.edb exists and the first scan had time to run
    "$work/TolvaneTVX" >"$work/out.log" 2>&1 &
    local pid=$!
    for _ in $(seq 1 100); do [ -f "$work/task.edb" ] && break; sleep 0.05; done
    sleep 1
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

start
[ -f "$work/task.edb" ] || { echo "task.edb was not created"; cat "$work/out.log"; exit 1; }
rows=$(sqlite3 "$work/task.edb" "SELECT num, deleted, hex(B), hex(C), D, E FROM records ORDER BY num")
[ "$rows" = "1|0|0000|000000|0|0|1|" ] || { echo "unexpected records: $rows"; exit 1; }
[ ! -e "$work/config.ini" ] || { echo "config.ini was created"; exit 1; }
# The default sound list, byte for byte: GBK, lines joined by CR LF, none after the last.
printf '0\r\n1|1|卡农(默认闹铃1)|%s/默认闹铃.mp3\r\n1|15|机械闹钟(默认闹铃2)|%s/默认闹铃2.mp3' "$work" "$work" |
    iconv -f UTF-8 -t GB18030 >"$work.expected-music"
cmp -s "$work/music.db" "$work.expected-music" || { echo "music.db is not the default list"; od -c "$work/music.db" | head; rm -f "$work.expected-music"; exit 1; }
rm -f "$work.expected-music"
sums=$(cd "$work" && md5sum task.edb music.db)

start
after=$(cd "$work" && md5sum task.edb music.db)
[ "$sums" = "$after" ] || { echo "a second start changed the files"; echo "$sums"; echo "$after"; exit 1; }
[ ! -e "$work/config.ini" ] || { echo "config.ini was created"; exit 1; }

# A copy started while one runs ends at once and leaves the running one alone; a copy that
# was killed leaves no lock that keeps the next start out.
"$work/TolvaneTVX" >"$work/first.log" 2>&1 &
first=$!
sleep 1
timeout 5 "$work/TolvaneTVX" >"$work/second.log" 2>&1 || { echo "the second copy did not end by itself"; kill "$first"; exit 1; }
kill -0 "$first" 2>/dev/null || { echo "the running copy ended"; exit 1; }
kill -9 "$first"; wait "$first" 2>/dev/null || true
"$work/TolvaneTVX" >"$work/third.log" 2>&1 &
third=$!
sleep 1
kill -0 "$third" 2>/dev/null || { echo "a killed copy's lock kept the next start out"; cat "$work/third.log"; exit 1; }
kill "$third"; wait "$third" 2>/dev/null || true
echo "first start: ok"
