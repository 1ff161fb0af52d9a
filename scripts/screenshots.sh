#!/bin/sh
# Renders every screenshot sheet (widgets, strips, control band, header, settings page, the whole window) in both themes to PNG files in build/screenshots/.
# The display is large enough for the window at 2560 x 1440, which is put on it with its OpenGL views drawn.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" KavrelTests
mkdir -p "$root/build/screenshots"
KAVREL_SCREENSHOT_DIR="$root/build/screenshots" xvfb-run -a -s '-screen 0 2560x1440x24' \
    "$root/build/tests/KavrelTests" --gtest_filter='*Sheet.*:*Screenshots*'
ls "$root/build/screenshots"
