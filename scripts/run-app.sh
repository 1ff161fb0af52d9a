#!/bin/sh
# Builds and starts the standalone app. Without a sound card and without a running JACK
# server it starts JACK's dummy backend, so the audio callback runs; without a display it
# runs the app on a virtual one and says how to look at it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-dependencies.sh"
"$root/scripts/build.sh" Kavrel_Standalone

app="$root/build/Kavrel_artefacts/Release/Standalone/Kavrel"
jack_log="${TMPDIR:-/tmp}/kavrel-jackd.log"

has_sound_card() { [ -e /proc/asound/cards ] && grep -q '[0-9]' /proc/asound/cards; }

cleanup() {
    [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "${jack_pid:-}" ] && kill "$jack_pid" 2>/dev/null
    return 0
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

if ! has_sound_card && ! jack_lsp > /dev/null 2>&1; then
    echo "No sound card and no JACK server: starting JACK's dummy backend (48 kHz, 512 frames)."
    echo "JACK's log: $jack_log"
    # In step with its clients (-S): a client that is late on a busy machine is waited for (up
    # to 2 s) instead of being left out of the period, so no audio is dropped. Where this user
    # may, the server and the app's audio thread run with real-time priority and are not late.
    scheduling="--no-realtime"
    chrt -f 10 true 2> /dev/null && scheduling="--realtime --realtime-priority 70"
    # shellcheck disable=SC2086
    JACK_NO_AUDIO_RESERVATION=1 jackd $scheduling -S -t 2000 -d dummy -r 48000 -p 512 > "$jack_log" 2>&1 &
    jack_pid=$!
    # jack_wait complains until the server is up; only its verdict matters.
    jack_wait -w -t 15 > /dev/null 2>&1 || { echo "JACK did not start; see $jack_log"; exit 1; }
fi

. "$root/scripts/virtual-display.sh"

if [ -z "${DISPLAY:-}" ]; then
    start_virtual_display 1400x900x24 /dev/null || { echo "Xvfb did not start"; exit 1; }
    echo "No display: running on the virtual display $DISPLAY."
    echo "To look at it: DISPLAY=$DISPLAY import -window root screenshot.png"
fi

# The app quits in order (saving its state) on SIGTERM and SIGINT; so does this script.
"$app" &
app_pid=$!
wait "$app_pid" || true
app_pid=
