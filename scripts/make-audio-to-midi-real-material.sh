#!/bin/sh
# Renders audio-to-MIDI material from recorded instruments: melodic lines played by the
# General MIDI sound font through fluidsynth, and drum loops mixed from Hydrogen's recorded kits,
# each file with the MIDI that was played (see scripts/audio-to-midi-real-material.py).
# The audio stays out of the repository: it goes to build/audio-to-midi-real/ unless a folder is
# given. Installs what it needs (apt may be busy with another install: it waits for the lock).
# Debian's own python3 runs it, where the packages are.
# Usage: scripts/make-audio-to-midi-real-material.sh [FOLDER [SEED]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-"$root/build/audio-to-midi-real"}
seed=${2:-1}

packages="fluidsynth fluid-soundfont-gm hydrogen-drumkits sox python3-mido python3-soundfile python3-numpy"
missing=$(for p in $packages; do dpkg-query -W -f='${Status}\n' "$p" 2> /dev/null | grep -q "install ok installed" || echo "$p"; done)
if [ -n "$missing" ]; then
    sudo=$( [ "$(id -u)" -eq 0 ] || echo sudo )
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends $missing
fi

rm -rf "$folder"
/usr/bin/python3 "$root/scripts/audio-to-midi-real-material.py" "$folder" "$seed"
