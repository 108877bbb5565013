#!/usr/bin/env bash
# A login of N applications: how long until every one runs, and how many extra processes the program keeps
# meanwhile. Each application is a desktop entry whose program is a copy of StampItem (a static program that
# notes the moment it began and then waits): the cheapest honest application. Run by hand:
#
#   bench/app-login.sh [--rounds R] [--busy] [--items N] BINARY [BINARY ...]    (defaults: 3 rounds, N = 200)
#
# Several binaries (a build before a change and one after) take turns within each round, and beside them the
# cheapest honest peer: a shell loop that starts the same N programs. For each start it prints the time from
# the spawn until the last item began (the latest stamp), the most extra processes seen at any moment (the
# program's descendants that are not items: sampled every 20 ms until every item runs and for 4 s after),
# and the program's CPU time (user and system, every thread) by then. Each binary runs as at a login
# (login=true, both delays 0) with a HOME, XDG folders and a session bus of its own, offscreen. With --busy
# every processor is kept busy meanwhile by a shell loop each (at the lowest priority). StampItem is found
# in build/bench (cmake --build build --target StampItem) or where $STAMP_ITEM names it.
set -euo pipefail

rounds=3
items=200
busy=0
while [ $# -gt 0 ]; do
    case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --items) items=$2; shift 2 ;;
    --busy) busy=1; shift ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--rounds R] [--busy] [--items N] BINARY [BINARY ...]" >&2; exit 2; }
binaries=()
for binary in "$@"; do
    binaries+=("$(readlink -f "$binary")")
done
stamp_item=$(readlink -f "${STAMP_ITEM:-$(dirname "$0")/../build/bench/StampItem}")
[ -x "$stamp_item" ] || { echo "build StampItem first (cmake --build build --target StampItem)" >&2; exit 2; }
ticks_per_second=$(getconf CLK_TCK)
cleanup_pids=()
cleanup() {
    for pid in "${cleanup_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT
if [ "$busy" = 1 ]; then
    for _ in $(seq "$(nproc)"); do
        nice -n 19 sh -c 'while :; do :; done' &
        cleanup_pids+=($!)
    done
fi

now_ms() { date +%s%3N; }

# The processes below `root` (its descendants) that do not run an item's program, at this moment.
extra_processes() {
    ps -e -o pid=,ppid=,comm= | awk -v root="$1" -v item="$2" '
        { parent[$1] = $2; name[$1] = $3 }
        END {
            count = 0
            for (pid in parent) {
                if (pid == root || index(name[pid], item) == 1) continue
                for (up = parent[pid]; up > 1 && !(up == root); up = parent[up]) {}
                if (up == root) count++
            }
            print count
        }'
}

# Ends every process of the round: the program, its items (found by their stamp folder's programs) and the
# bus.
end_round() {
    local folder=$1
    shift
    for pid in "$@"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    pkill -KILL -f "^$folder/bin/" 2>/dev/null || true
}

run_one() {
    local label=$1 binary=$2
    local root home stamps pid start deadline most count end cpu
    root=$(mktemp -d "${TMPDIR:-/tmp}/dawnbox-applogin-XXXXXX")
    home="$root/home"
    stamps="$root/stamps"
    mkdir -p "$home/Startup" "$root/config/com.quietforge.Dawnbox" "$root/data" "$root/cache" "$root/runtime" \
        "$root/tmp" "$stamps" "$root/bin"
    chmod 700 "$root/runtime"
    for i in $(seq -f '%05g' 1 "$items"); do
        cp "$stamp_item" "$root/bin/app$i"
        printf '[Desktop Entry]\nType=Application\nName=App %s\nExec=%s\n' "$i" "$root/bin/app$i" \
            >"$home/Startup/app-$i.desktop"
    done
    printf '{ "loadAgent": false }\n' >"$root/config/com.quietforge.Dawnbox/settings.json"
    local bus_output bus_address bus_pid
    bus_output=$(env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$root/runtime" \
        dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile)
    bus_address=$(sed -n 1p <<<"$bus_output")
    bus_pid=$(sed -n 2p <<<"$bus_output")

    start=$(now_ms)
    if [ "$binary" = loop ]; then
        (for i in $(seq -f '%05g' 1 "$items"); do FIRST_ITEM_STAMPS="$stamps" "$root/bin/app$i" & done; wait) &
        pid=$!
    else
        env -u WAYLAND_DISPLAY -u XCODE_RUNNING_FOR_PREVIEWS -u DISPLAY \
            HOME="$home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache" \
            XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp" SHELL=/bin/sh \
            DBUS_SESSION_BUS_ADDRESS="$bus_address" QT_QPA_PLATFORM=offscreen login=true \
            FIRST_ITEM_STAMPS="$stamps" "$binary" >"$root/dawnbox.log" 2>&1 &
        pid=$!
    fi
    most=0
    deadline=$((start + 120000))
    end=""
    while :; do
        if [ "$binary" != loop ]; then
            count=$(extra_processes "$pid" app)
            [ "$count" -gt "$most" ] && most=$count
        fi
        if [ -z "$end" ] && [ "$(ls "$stamps" | wc -l)" -ge "$items" ]; then
            end=$(now_ms)
            deadline=$((end + 4000))
            cpu=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)
        fi
        [ "$(now_ms)" -ge "$deadline" ] && break
        sleep 0.02
    done
    if [ -z "$end" ]; then
        echo "$label: not every item ran within 120 s ($(ls "$stamps" | wc -l) of $items); log: $root/dawnbox.log"
    else
        echo "$label: every item ran within $((end - start)) ms (polled every 20 ms); most extra processes" \
            "at once: $most; CPU by then: $(awk -v t="$cpu" -v hz="$ticks_per_second" \
            'BEGIN { printf "%.0f", t * 1000 / hz }') ms"
    fi
    end_round "$root" "$pid" "$bus_pid"
    wait "$pid" 2>/dev/null || true
    rm -rf "$root"
}

for round in $(seq "$rounds"); do
    echo "round $round"
    run_one "shell loop" loop
    for binary in "${binaries[@]}"; do
        run_one "$binary" "$binary"
    done
done
