#!/bin/sh
# Measures the standalone app's CPU share per thread (audio, message, OpenGL render): idle with
# the window shown and unmapped, then with 16 tracks playing with the 1300x800 window shown,
# unmapped and shown again, and counts JACK's xruns (a client late, or the server's cycle late)
# and the gaps in the recorded output over those 60 s; beside them, how late an idle real-time
# thread woke over the same time, which tells the machine's stalls from the app's. Runs the app
# as run-app.sh does (JACK's dummy backend in step with its clients, 48 kHz / 512, a virtual
# display), in a fresh home. Last, what the framework alone costs with a bare idle window on the
# same display. LP_NUM_THREADS sets the threads of Mesa's software renderer.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" Kavrel_Standalone KavrelAppCpuMeasure KavrelBareWindowProbe
app="$root/build/Kavrel_artefacts/Release/Standalone/Kavrel"
measure="$root/build/tests/app/KavrelAppCpuMeasure"
bare="$root/build/tests/app/KavrelBareWindowProbe"
shots="$root/build/cpu-screenshots"
mkdir -p "$shots"

# As run-app.sh does: real-time priority for JACK and the app's audio thread where this user may.
if [ -z "${KAVREL_JACK_SCHEDULING:-}" ] && chrt -f 10 true 2> /dev/null; then
    export KAVREL_JACK_SCHEDULING="--realtime --realtime-priority 70"
fi
echo "JACK's scheduling: ${KAVREL_JACK_SCHEDULING:---no-realtime}"

. "$root/tests/app/app-rig.sh"
rig_start cpu 1400x900x24
rig_start_app "$app"

echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$measure" "$app_pid" "$shots" "$work/jack.log"

set +e
rig_quit_app
echo "the app quit with status $app_status"

# The floor: the framework alone with a bare idle window on the same display, no audio.
"$bare"
