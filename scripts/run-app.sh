#!/bin/sh
# Installs what is missing, builds the standalone app and starts it (scripts/start-app.sh: a
# JACK dummy server and a virtual display where there are none; Ctrl+C quits in order).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-dependencies.sh"
"$root/scripts/build.sh" Kavrel_Standalone

exec "$root/scripts/start-app.sh" "$root/build/Kavrel_artefacts/Release/Standalone/Kavrel"
