#!/bin/sh
# The README's first loop on the standalone app, started as ./scripts/run-app.sh starts it (JACK's
# dummy backend at 48 kHz / 512 frames, a 1400x900 virtual display), with a fresh home folder.
# The screenshots and the recorded output stay in the given folder.
set -u
app="$1"
driver="$2"
keep="$3"

rm -rf "$keep"
mkdir -p "$keep"
rig_keep="$keep"

. "$(dirname "$0")/app-rig.sh"
rig_start first-loop 1400x900x24
rig_start_app "$app"

"$driver" "$keep" "$keep/first-loop-output.wav"
status=$?

rig_quit_app
[ "$app_status" -eq 0 ] || fail "the app quit with status $app_status"
[ "$status" -eq 0 ] || fail "the first loop went wrong (see the lines above and $keep)"
echo "PASS"
