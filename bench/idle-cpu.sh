#!/usr/bin/env bash
# The real program's CPU use while it tracks N running items and nothing happens.
#
# For each N: a home of its own with N items ("#!/bin/sh" + "exec sleep"), a private session bus, and a start
# at login with both delays 0. Once every item runs and the launch has settled, the program's CPU time (user
# and system, all its threads, from /proc/PID/stat) and the main thread's wake-ups (its voluntary context
# switches) are read over the idle period; then, when strace is there, a second idle period counts the
# program's reads of a folder (getdents64, i.e. walks of /proc), files opened and files looked at. Run by
# hand:
#
#   bench/idle-cpu.sh [--window] [--apps K] [--processes P] [--busy] [--isolated] [--seconds S] [--settle S]
#                     BINARY [N ...]
#                                                              (defaults: 60 s, no applications, N = 100 1000)
#
# Without --window the program runs offscreen and shows no window. With --window it shows its main window
# at start, on the X server in DISPLAY, or on a private Xvfb when DISPLAY is unset. With --apps, K of the N
# items are applications (desktop entries whose program sleeps), which the program watches for. With
# --processes, P more processes sleep on the machine throughout (build/bench/Sleepers, or $SLEEPERS): the
# program's cost must not grow with them. With --busy every processor is kept busy meanwhile by a shell loop
# each (at the lowest priority), so that the program competes for the processors as on a loaded desktop.
# Beside the program, the same idle period is measured for two peers: a process that sleeps (the floor of the
# measurement, whose ticks tell the rounding of the counters), and the cheapest honest peer of a program that
# must look now and then: one that wakes as often as the program's main thread did and does nothing else
# (Sleepers wake MS; its interval is --peer-wake MS, by default 3000, or 1500 with --window), which tells
# what the wake-ups alone cost on this machine (on a loaded virtual machine, about a millisecond each).
# With --isolated (as root) the whole run has a process namespace and /proc of its own (unshare): the only
# processes there are the run's own, as on a quiet desktop, however many others start and end on the machine
# meanwhile (a build: the watch reads every process that starts). Without it the machine is as it is.
set -euo pipefail

if [[ " $* " == *" --isolated "* ]] && [ -z "${DAWNBOX_BENCH_ISOLATED:-}" ]; then
    DAWNBOX_BENCH_ISOLATED=1 exec unshare --pid --fork --mount-proc "$0" "$@"
fi

window=0
apps=0
processes=0
busy=0
peer_wake=""
seconds=60
settle=10
while [ $# -gt 0 ]; do
    case "$1" in
    --window) window=1; shift ;;
    --apps) apps=$2; shift 2 ;;
    --processes) processes=$2; shift 2 ;;
    --busy) busy=1; shift ;;
    --isolated) shift ;;
    --peer-wake) peer_wake=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--window] [--apps K] [--seconds S] [--settle S] BINARY [N ...]" >&2; exit 2; }
binary=$(readlink -f "$1")
shift
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(100 1000)

ticks_per_second=$(getconf CLK_TCK)
sleepers=${SLEEPERS:-$(dirname "$0")/../build/bench/Sleepers}
if [ -z "$peer_wake" ]; then
    peer_wake=3000
    [ "$window" = 1 ] && peer_wake=1500
fi
xvfb_pid=""
cleanup_pids=()

cleanup() {
    for pid in "${cleanup_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

if [ "$processes" -gt 0 ]; then
    [ -x "$sleepers" ] || { echo "build Sleepers first (cmake --build build --target Sleepers)" >&2; exit 2; }
    sleepers_output=$(mktemp)
    "$sleepers" "$processes" >"$sleepers_output" &
    cleanup_pids+=($!)
    while ! grep -q ready "$sleepers_output"; do
        sleep 0.5
    done
    rm -f "$sleepers_output"
fi
if [ "$busy" = 1 ]; then
    for _ in $(seq "$(nproc)"); do
        nice -n 19 sh -c 'while :; do :; done' &
        cleanup_pids+=($!)
    done
fi

if [ "$window" = 1 ] && [ -z "${DISPLAY:-}" ]; then
    display_file=$(mktemp)
    Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$display_file" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$display_file" ] && break
        sleep 0.1
    done
    export DISPLAY=":$(head -n1 "$display_file")"
    rm -f "$display_file"
fi

# user + system ticks of the whole process (ended threads included)
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# how often the main thread has gone to sleep and been woken
main_thread_waits() {
    awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$1/task/$1/status"
}

# The pids of this run's items: they sleep for a number of seconds that begins with the run's token.
item_pids() {
    pgrep -f "^(/bin/)?sleep $1" || true
}

for count in "${counts[@]}"; do
    root=$(mktemp -d "${TMPDIR:-/tmp}/dawnbox-idle-XXXXXX")
    home="$root/home"
    mkdir -p "$home/Startup" "$root/config" "$root/data" "$root/cache" "$root/runtime" "$root/tmp"
    chmod 700 "$root/runtime"
    token="7$(printf '%06d' $((RANDOM * 30 + RANDOM % 30)))"
    for i in $(seq -f '%05g' 1 "$count"); do
        if [ "$((10#$i))" -le "$apps" ]; then
            # Each with a program of its own: one that runs already would be taken for the others' too.
            printf '[Desktop Entry]\nType=Application\nName=App %s\nExec=/bin/sleep %s%s\n' "$i" "$token" "$i" \
                >"$home/Startup/app-$i.desktop"
        else
            printf '#!/bin/sh\nexec sleep %s\n' "$token" >"$home/Startup/item-$i.sh"
            chmod +x "$home/Startup/item-$i.sh"
        fi
    done
    settings_folder="$root/config/com.quietforge.Dawnbox"
    mkdir -p "$settings_folder"
    if [ "$window" = 1 ]; then
        printf '{ "showWindowAtStartup": true, "loadAgent": false }\n' >"$settings_folder/settings.json"
    else
        printf '{ "loadAgent": false }\n' >"$settings_folder/settings.json"
    fi

    bus_output=$(env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$root/runtime" \
        dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile)
    bus_address=$(sed -n 1p <<<"$bus_output")
    bus_pid=$(sed -n 2p <<<"$bus_output")
    cleanup_pids+=("$bus_pid")

    platform=offscreen
    [ "$window" = 1 ] && platform=xcb
    env -u WAYLAND_DISPLAY -u XCODE_RUNNING_FOR_PREVIEWS \
        HOME="$home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache" \
        XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp" SHELL=/bin/sh \
        DBUS_SESSION_BUS_ADDRESS="$bus_address" QT_QPA_PLATFORM="$platform" login=true \
        "$binary" >"$root/dawnbox.log" 2>&1 &
    pid=$!
    cleanup_pids+=("$pid")

    started=$(date +%s)
    while [ "$(item_pids "$token" | wc -l)" -lt "$count" ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the program ended; its log is $root/dawnbox.log" >&2
            exit 1
        fi
        if [ $(($(date +%s) - started)) -gt 300 ]; then
            echo "not every item ran within 300 s; the log is $root/dawnbox.log" >&2
            exit 1
        fi
        sleep 0.5
    done
    sleep "$settle"

    sleep 1000000 &
    peer=$!
    cleanup_pids+=("$peer")
    waker=""
    if [ -x "$sleepers" ]; then
        "$sleepers" wake "$peer_wake" &
        waker=$!
        cleanup_pids+=("$waker")
        waker_before=$(cpu_ticks "$waker")
    fi
    peer_before=$(cpu_ticks "$peer")
    before=$(cpu_ticks "$pid")
    waits_before=$(main_thread_waits "$pid")
    sleep "$seconds"
    after=$(cpu_ticks "$pid")
    peer_after=$(cpu_ticks "$peer")
    kill "$peer"
    waker_text=""
    if [ -n "$waker" ]; then
        waker_after=$(cpu_ticks "$waker")
        kill "$waker"
        waker_text="; the peer that wakes every $peer_wake ms: $(awk -v t=$((waker_after - waker_before)) \
            -v hz="$ticks_per_second" -v s="$seconds" 'BEGIN { printf "%.3f", t / hz / s * 100 }') % of a core"
    fi
    waits_after=$(main_thread_waits "$pid")
    cpu=$(awk -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$seconds" \
        'BEGIN { printf "%.3f", t / hz / s * 100 }')
    threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
    mode="window closed"
    if [ "$window" = 1 ]; then
        mode="window open"
        if command -v xwininfo >/dev/null && ! xwininfo -root -tree | grep -q '"Dawnbox"'; then
            mode="window asked for but not mapped"
        fi
    fi
    [ "$apps" -gt 0 ] && mode="$mode, $apps of them applications"
    [ "$processes" -gt 0 ] && mode="$mode, $processes more processes sleeping"
    [ "$busy" = 1 ] && mode="$mode, every processor busy"
    [ -n "${DAWNBOX_BENCH_ISOLATED:-}" ] && mode="$mode, in a process namespace of its own"
    machine=$(ls /proc | grep -c '^[0-9]')
    echo "$count items, $mode: CPU $cpu % of a core over $seconds s ($((after - before)) ticks of" \
        "1/$ticks_per_second s), $((waits_after - waits_before)) main-thread wake-ups, $threads threads," \
        "resident ${rss} KiB; $machine processes on the machine; the sleeping peer: $((peer_after - peer_before))" \
        "ticks$waker_text"

    if command -v strace >/dev/null; then
        trace="$root/strace.txt"
        timeout -s INT "$seconds" strace -f -c -p "$pid" -o "$trace" \
            -e trace=getdents64,openat,newfstatat 2>/dev/null || true
        calls() {
            awk -v name="$1" '$NF == name { print $4 + 0; found = 1 }
                END { if (!found) print 0 }' "$trace"
        }
        echo "  over $seconds s: getdents64 $(calls getdents64), openat $(calls openat)," \
            "newfstatat $(calls newfstatat)"
    else
        echo "  strace is not installed: system calls not counted"
    fi

    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
    for item in $(item_pids "$token"); do
        kill "$item" 2>/dev/null || true
    done
    kill "$bus_pid" 2>/dev/null || true
    cleanup_pids=()
    rm -rf "$root"
done
