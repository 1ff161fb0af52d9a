#!/bin/sh
# Writes the two metronome clicks: short decaying sine bursts, the accent higher and louder.
set -e
cd "$(dirname "$0")"
sox -n -r 44100 -b 16 -c 2 --comment "" click.aiff synth 0.06 sine 1600 gain -9 fade l 0 0.06 0.058
sox -n -r 44100 -b 16 -c 2 --comment "" click_accent.aiff synth 0.07 sine 2400 gain -5 fade l 0 0.07 0.068
