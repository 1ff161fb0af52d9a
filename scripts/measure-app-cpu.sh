#!/bin/sh
# Measures the standalone app's CPU share per thread (audio, message, OpenGL render) with 16
# tracks playing, first with the 1300x800 window shown, then with it unmapped. Runs the app
# as run-app.sh does (JACK's dummy backend, 48 kHz / 512, a virtual display), in a fresh home.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" Kavrel_Standalone KavrelAppCpuMeasure
app="$root/build/Kavrel_artefacts/Release/Standalone/Kavrel"
measure="$root/build/tests/app/KavrelAppCpuMeasure"
shots="$root/build/cpu-screenshots"
mkdir -p "$shots"

work=$(mktemp -d)
export HOME="$work/home"
mkdir -p "$HOME/.config"
export JACK_DEFAULT_SERVER="kavrel-cpu-$$"
export JACK_NO_AUDIO_RESERVATION=1

cleanup() {
    set +e
    if [ -n "${app_pid:-}" ]; then
        kill "$app_pid" 2>/dev/null
        wait "$app_pid"
        echo "the app quit with status $?"
    fi
    [ -n "${jack_pid:-}" ] && kill "$jack_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

jackd --no-realtime -d dummy -r 48000 -p 512 > "$work/jack.log" 2>&1 &
jack_pid=$!
jack_wait -w -t 15 > /dev/null 2>&1 || { echo "JACK did not start"; exit 1; }

Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3> "$work/display" 2> /dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

"$app" > "$work/app.log" 2>&1 &
app_pid=$!
for _ in $(seq 150); do jack_lsp 2>/dev/null | grep -q '^Kavrel:out_2$' && break; sleep 0.2; done

echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$measure" "$app_pid" "$shots"
