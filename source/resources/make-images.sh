#!/bin/sh
# Builds the image generator and redraws the embedded PNG images into images/.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
"$root/scripts/build.sh" KavrelImageGenerator
"$root/build/KavrelImageGenerator_artefacts/Release/KavrelImageGenerator" "$here/images"
