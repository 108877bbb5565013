#!/usr/bin/env bash
# Installs what Dawnbox needs on Debian 12, builds it, and runs it or its tests.
#   ./setup.sh run     build Dawnbox alone and start it
#   ./setup.sh test    build the program and its tests, check the formatting and the layers, run every test
#   ./setup.sh build   only build the program and the tests (benchmarks: cmake --build build --target <name>)
#   ./setup.sh fuzz [SECONDS]  build the fuzz targets (fuzz/) with clang in build-fuzz and run each SECONDS (60)
# With CI=true warnings fail the build, and a missing X server or session bus fails the tests that need it.
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL limit the parallel jobs (default: all cores).
# DAWNBOX_BUILD_DIR names the build folder (build); DAWNBOX_SANITIZE=address,undefined builds with sanitizers;
# DAWNBOX_TEST_TARGETS names the test executables to build and run (all by default).
set -euo pipefail
cd "$(dirname "$0")"

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config git clang-format
    # libraries
    qt6-base-dev qt6-svg-dev libgl-dev libplist-dev libgumbo-dev libxkbcommon-dev libxkbcommon-x11-dev
    libx11-dev libxi-dev libxres-dev libxtst-dev libsystemd-dev
    # tests
    libgtest-dev libgmock-dev xvfb xauth x11-xkb-utils x11-utils dbus bindfs fuse3
    # the validators of the installed desktop entries and metainfo
    appstream desktop-file-utils
    # what the program calls at run time
    procps shared-mime-info xdg-utils hicolor-icon-theme python3 perl zsh
)

# The fuzz targets build with clang and its libFuzzer.
[ "${1:-}" = "fuzz" ] && packages+=(clang libclang-rt-14-dev llvm)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = "fuzz" ]; then
    exec tools/fuzz.sh "${2:-60}"
fi

build_dir=${DAWNBOX_BUILD_DIR:-build}
# Warnings are errors in CI only: a newer compiler's new warning must not stop a user's build.
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
# DAWNBOX_SANITIZE=address,undefined builds the program and its tests with those sanitizers (use a build
# folder of its own for it, DAWNBOX_BUILD_DIR). A finding fails the test that met it; leaks are reported
# when a process ends, less those that lie in system libraries (tools/sanitizer/lsan.supp says which).
sanitize=${DAWNBOX_SANITIZE:-}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDAWNBOX_WERROR="$werror" \
    -DDAWNBOX_SANITIZE="$sanitize"
if [ -n "$sanitize" ]; then
    export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
    export LSAN_OPTIONS="suppressions=$PWD/tools/sanitizer/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi

case "${1:-build}" in
run)
    cmake --build "$build_dir" --target dawnbox
    exec "$build_dir/app/dawnbox"
    ;;
test)
    # DAWNBOX_TEST_TARGETS="EngineTests ..." builds and runs the tests of those executables alone.
    read -r -a targets <<<"${DAWNBOX_TEST_TARGETS:-}"
    selection=()
    if [ ${#targets[@]} -gt 0 ]; then
        # The layer check reads the engine's objects as built: it is built with any choice of tests.
        cmake --build "$build_dir" --target "${targets[@]}" DawnboxEngine
        pattern=$(IFS='|'; echo "${targets[*]}")
        selection=(-L "^($pattern)\$")
    else
        cmake --build "$build_dir"
    fi
    # Every check runs, and the command fails when any of them does.
    failed=0
    tools/check-format.sh || failed=1
    tools/check-layers.py --build "$build_dir" || failed=1
    # One run for every test: a private X server (for the tests labelled x11) and a private session bus
    # (for the tests labelled dbus); the other tests run offscreen and ignore both. The X server keeps
    # running when its last client leaves (-noreset): tests connect and leave in parallel, and a server
    # resetting between two of them drops a connection that another test is opening.
    results="$(cd "$build_dir" && pwd)/test-results.xml"
    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        ctest --test-dir "$build_dir" --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" --no-tests=error \
        --output-junit "$results" "${selection[@]}" ||
        failed=1
    # Every skipped test, with the reason it gave.
    tools/list-skips.py "$results" || failed=1
    exit "$failed"
    ;;
build)
    cmake --build "$build_dir"
    ;;
*)
    echo "usage: $0 run|test|build|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
