#!/bin/sh
# Scores the audio-to-MIDI conversion and aubio (aubionotes, aubioonset with their default
# settings) by the same rules on synthesised material, and prints the figures side by side:
# melodic notes pair within 100 ms and are "good" with the right pitch within 50 ms, drum
# strokes pair within 50 ms. Each seed renders its own set of about forty pieces (voices, bass,
# plucked and string lines, melodies over pads, saw leads, chords, drum loops dry, in rooms and
# over bass lines, and hard cases); other seeds give sets the conversion has not been tuned on.
# Usage: scripts/measure-audio-to-midi.sh [--no-aubio] [--only TEXT] [--notes] [SEED...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

command -v aubionotes > /dev/null && command -v aubioonset > /dev/null \
    || { echo "aubionotes and aubioonset are needed: scripts/install-dependencies.sh installs aubio-tools" >&2; exit 1; }

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVREL_BUILD_BENCHMARKS=ON > /dev/null
cmake --build build --target KavrelAudioToMidiMeasure > /dev/null

[ $# -gt 0 ] || set -- 7 8 9
exec build/benchmarks/KavrelAudioToMidiMeasure "$@"
