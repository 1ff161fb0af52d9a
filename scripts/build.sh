#!/bin/sh
# Configures and builds into build/ (Release) with ccache; extra arguments name the targets.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

# The first configure finds the packages and generates JUCE's helper files (about 30 s): its
# progress shows; later runs only say that nothing changed.
if [ -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
else
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
if [ $# -gt 0 ]; then
    for target in "$@"; do cmake --build build --target "$target"; done
else
    cmake --build build
fi
