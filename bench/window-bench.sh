#!/bin/bash
# The main window of the real program under a private X server, with 0, 100 and 1000 items in its folder:
#   - the time from the program's start until its main window maps, beside the same time for a Qt Widgets
#     hello-world built by the same build (bench/HelloWindow), measured in the same round;
#   - the resident memory with the window open, and a few seconds after the window was closed as a window
#     manager closes it.
# Each run gets its own HOME and XDG folders; items are shell scripts that are listed, never started (the
# program is started by hand). Run by hand, under a session bus as on a desktop:
#   dbus-run-session -- bench/window-bench.sh [BUILD_DIR] [ROUNDS] [ITEM_COUNTS...]
# With WINDOW_MANAGER set (say openbox), that window manager runs on the display: the windows then map inside
# its frames. DAWNBOX names the programs measured, separated by blanks (default: BUILD_DIR/app/dawnbox); several
# (say a build before a change and one after) take turns after the same hello-world, side by side.
set -u

build=$(realpath "${1:-build}")
rounds=${2:-5}
shift 2 2>/dev/null || shift $#
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(0 100 1000)
settle=${SETTLE_SECONDS:-3}

read -r -a programs <<< "${DAWNBOX:-$build/app/dawnbox}"
hello=$build/bench/HelloWindow
watch=$build/bench/WindowWatch
for program in "${programs[@]}" "$hello" "$watch"; do
    [ -x "$program" ] || { echo "missing $program (build the targets dawnbox HelloWindow WindowWatch)" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A display of its own.
exec 3<> "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    display=$(head -n1 "$work/displayfd" 2>/dev/null)
    [ -n "$display" ] && break
    sleep 0.05
done
[ -n "${display:-}" ] || { echo "Xvfb did not start" >&2; exit 2; }
export DISPLAY=:$display
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY login

if [ -n "${WINDOW_MANAGER:-}" ]; then
    $WINDOW_MANAGER > "$work/wm.log" 2>&1 &
    wm_pid=$!
    # Running once it has announced itself on the root window.
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.05
    done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
        { echo "$WINDOW_MANAGER did not start" >&2; exit 2; }
fi

rss() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null; }

# A home with `count` scripts in its item folder and the close notice already seen.
make_home() {
    local home=$1 count=$2
    mkdir -p "$home/Startup" "$home/.config/com.quietforge.Dawnbox" "$home/.local/share" "$home/.cache" \
        "$home/.local/state" "$home/run"
    chmod 700 "$home/run"
    for i in $(seq 1 "$count"); do
        printf '#!/bin/sh\nexec sleep 1000\n' > "$home/Startup/item-$i.sh"
        chmod +x "$home/Startup/item-$i.sh"
    done
    printf '{"firstWindowCloseNoticeShown": true, "loadAgent": false}\n' \
        > "$home/.config/com.quietforge.Dawnbox/settings.json"
}

in_home() {
    local home=$1
    shift
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/run" \
        SHELL=/bin/sh "$@"
}

stop() {
    kill -TERM "$1" 2>/dev/null
    for _ in $(seq 100); do
        kill -0 "$1" 2>/dev/null || return
        sleep 0.05
    done
    kill -KILL "$1" 2>/dev/null
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }

results=$work/results
: > "$results"
for count in "${counts[@]}"; do
    make_home "$work/home-$count" "$count"
done
make_home "$work/home-hello" 0

echo "window manager: ${WINDOW_MANAGER:-none}"
for index in "${!programs[@]}"; do
    echo "program $((index + 1)): ${programs[$index]}"
done
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
    for count in "${counts[@]}"; do
        # The hello-world, then each program, so that all meet the same load.
        read -r hello_ms hello_pid < <(in_home "$work/home-hello" "$watch" map Hello 60000 "$hello")
        sleep 0.3
        hello_rss=$(rss "$hello_pid")
        stop "$hello_pid"

        home=$work/home-$count
        for index in "${!programs[@]}"; do
            number=$((index + 1))
            read -r map_ms pid < <(in_home "$home" "$watch" map Dawnbox 60000 "${programs[$index]}" \
                2>>"$work/dawnbox.log")
            if [ "$map_ms" = "-" ]; then
                echo "round $round, $count items, program $number: the window did not map" >&2
                stop "$pid"
                continue
            fi
            sleep "$settle"
            open_rss=$(rss "$pid")
            "$watch" close Dawnbox
            sleep "$settle"
            closed_rss=$(rss "$pid")
            stop "$pid"
            echo "$count $number $hello_ms $map_ms $hello_rss $open_rss $closed_rss" >> "$results"
            printf 'round %d, %4d items, program %d: hello %7.1f ms  dawnbox %7.1f ms (%.2fx)  RSS hello %s MB, open %s MB, closed %s MB  (load %s)\n' \
                "$round" "$count" "$number" "$hello_ms" "$map_ms" "$(echo "$map_ms / $hello_ms" | bc -l)" \
                "$hello_rss" "$open_rss" "$closed_rss" "$(cut -d' ' -f1 /proc/loadavg)"
        done
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "medians (ranges) over $rounds rounds:"
for count in "${counts[@]}"; do
    for index in "${!programs[@]}"; do
        number=$((index + 1))
        column() { awk -v c="$count" -v p="$number" -v f="$1" '$1 == c && $2 == p { print $f }' "$results"; }
        ratio() { awk -v c="$count" -v p="$number" '$1 == c && $2 == p { printf "%.3f\n", $4 / $3 }' "$results"; }
        printf '%4d items, program %d: map hello %s ms (%s), dawnbox %s ms (%s), ratio %s (%s)\n' "$count" "$number" \
            "$(column 3 | median)" "$(column 3 | range)" "$(column 4 | median)" "$(column 4 | range)" \
            "$(ratio | median)" "$(ratio | range)"
        printf '                       RSS hello %s MB, window open %s MB (%s), window closed %s MB (%s)\n' \
            "$(column 5 | median)" "$(column 6 | median)" "$(column 6 | range)" "$(column 7 | median)" \
            "$(column 7 | range)"
    done
done
