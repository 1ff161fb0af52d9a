#!/bin/sh
# Builds and starts the standalone app. Without a sound card and without a running JACK
# server it starts JACK's dummy backend, so the audio callback runs; without a display it
# runs the app on a virtual one.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-dependencies.sh"
"$root/scripts/build.sh" Kavrel_Standalone

app="$root/build/Kavrel_artefacts/Release/Standalone/Kavrel"

has_sound_card() { [ -e /proc/asound/cards ] && grep -q '[0-9]' /proc/asound/cards; }

if ! has_sound_card && ! jack_lsp > /dev/null 2>&1; then
    echo "No sound card and no JACK server: starting JACK's dummy backend."
    JACK_NO_AUDIO_RESERVATION=1 jackd --no-realtime -d dummy -r 48000 -p 512 > /tmp/kavrel-jackd.log 2>&1 &
    jack_pid=$!
    trap 'kill $jack_pid 2>/dev/null' EXIT
    jack_wait -w -t 15 > /dev/null
fi

if [ -z "${DISPLAY:-}" ]; then
    echo "No display: running on a virtual one (xvfb-run)."
    xvfb-run -a -s '-screen 0 1280x800x24' "$app"
else
    "$app"
fi
