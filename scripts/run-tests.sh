#!/bin/sh
# Builds everything and runs every test; then builds the tests with ThreadSanitizer and runs
# them again, so every hand-over between threads is checked. Tests that need a display run
# under Xvfb; the app test starts and stops its own JACK dummy server.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-dependencies.sh"
"$root/scripts/build.sh"

# CMAKE_BUILD_PARALLEL_LEVEL limits the build, CTEST_PARALLEL_LEVEL the test run; both default to every core.
jobs="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
run_ctest() {
    (cd "$1" && shift && xvfb-run -a -s '-screen 0 1280x800x24' "$root/scripts/with-desktop-settings.sh" \
        ctest --output-on-failure --timeout 900 -j "$jobs" "$@")
}

run_ctest "$root/build"

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVREL_SANITIZE=thread > /dev/null
cmake --build "$root/build-tsan" --target KavrelTests

# JUCE's JACK device has races of its own, so the app test runs only in the plain build; the
# suppressions name the races inside JUCE's VST3 wrapper. The audio-to-MIDI analysis runs on one
# thread, hands nothing over and is a sixth of the sanitizer's time: it too runs only in the
# plain build (the drop that hands its notes to a MIDI track runs in both).
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan-suppressions.txt" \
    run_ctest "$root/build-tsan" -E 'StandaloneApp|AudioToMidiConverter'
