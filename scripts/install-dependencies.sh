#!/bin/sh
# Installs the Debian 12 packages the build, the app and the tests need, skipping those present.
set -eu

packages="build-essential cmake ninja-build pkg-config ccache libgtest-dev libbenchmark-dev aubio-tools chromium
juce-modules-source librubberband-dev libjack-jackd2-dev libsndfile1-dev libexpat1-dev libx11-dev libglx-dev
xvfb xauth x11-utils xsettingsd openbox jackd2 sox lame imagemagick xdotool gdb"

missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done

[ -z "$missing" ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
