#!/bin/sh
# Scores the audio-to-MIDI conversion, aubio (aubionotes, aubioonset with their default settings)
# and Spotify's basic-pitch (its npm package on tfjs, with its command line's default thresholds)
# by mir_eval's rules on material from recorded instruments and drum kits, and prints the figures
# per family, register, articulation, room, kit and drum class, the mode decisions and the
# processor time (see scripts/audio-to-midi-real-scores.py). The material is made first when the
# folder has none (scripts/make-audio-to-midi-real-material.sh). basic-pitch is installed under
# build/basic-pitch; its notes are kept next to the audio and reused.
# Usage: scripts/measure-audio-to-midi-real.sh [--folder FOLDER] [--set tuned|held-out]
#        [--only TEXT] [--no-basic-pitch] [--kept-basic-pitch] [--no-aubio] [--files]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

folder="$root/build/audio-to-midi-real"
if [ "${1:-}" = "--folder" ]; then
    folder=$2
    shift 2
fi

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

packages="python3-mir-eval python3-numpy aubio-tools sox nodejs npm"
missing=$(for p in $packages; do dpkg-query -W -f='${Status}\n' "$p" 2> /dev/null | grep -q "install ok installed" || echo "$p"; done)
# Node may come from elsewhere than Debian.
if command -v node > /dev/null && command -v npm > /dev/null; then
    missing=$(echo "$missing" | grep -v -x -e nodejs -e npm || true)
fi
if [ -n "$missing" ]; then
    sudo=$( [ "$(id -u)" -eq 0 ] || echo sudo )
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends $missing
fi

[ -f "$folder/material.tsv" ] || scripts/make-audio-to-midi-real-material.sh "$folder"

basic_pitch="$root/build/basic-pitch"
if ! echo " $* " | grep -q -e " --no-basic-pitch "; then
    if [ ! -d "$basic_pitch/node_modules/@spotify/basic-pitch" ]; then
        mkdir -p "$basic_pitch"
        (cd "$basic_pitch" && npm install --no-audit --no-fund --no-save @spotify/basic-pitch@1.0.1 \
            @tensorflow/tfjs@3.21.0 > npm.log 2>&1)
    fi
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVREL_BUILD_BENCHMARKS=ON > /dev/null
cmake --build build --target KavrelAudioToMidiProbe > /dev/null

exec /usr/bin/python3 scripts/audio-to-midi-real-scores.py "$folder" build/benchmarks/KavrelAudioToMidiProbe "$basic_pitch" "$@"
