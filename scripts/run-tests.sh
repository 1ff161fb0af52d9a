#!/bin/sh
# Builds everything and runs every test. Tests that need a display run under Xvfb; the app
# test starts and stops its own JACK dummy server.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-dependencies.sh"
"$root/scripts/build.sh"

cd "$root/build"
xvfb-run -a -s '-screen 0 1280x800x24' ctest --output-on-failure --timeout 600 -j "$(nproc)"
