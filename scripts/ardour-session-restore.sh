#!/usr/bin/env bash
# Reopens a session in Ardour (headless, its dummy backend) and checks that the looper's active
# track comes back with the settings it was saved with: InputLevel, OutputLevel, Snap, Mode and
# fixedSizeLength are set through Ardour's own controls, the session is saved, closed and
# opened again in a new Ardour process; the values Ardour reads back and the level of a take
# recorded after reopening are printed next to a session in which the same settings were set
# and not reopened.
#
# Usage: scripts/ardour-session-restore.sh [build folder]   (default: build)
# Installs Ardour when it is missing. Runs about a minute of real time; KAVREL_KEEP=1 keeps the
# scratch folder with the sessions and Ardour's output.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
bundle="$(find "$build" -path '*VST3/Kavrel.vst3' -type d -prune | head -n 1)"

if [ -z "$bundle" ]; then
    echo "No Kavrel.vst3 under $build: build the target Kavrel_VST3 first." >&2
    exit 1
fi

if ! command -v ardour7-lua > /dev/null; then
    apt-get -o DPkg::Lock::Timeout=900 install -y ardour
fi

scratch="$(mktemp -d)"
[ -n "${KAVREL_KEEP:-}" ] && echo "Scratch folder: $scratch"
trap '[ -n "${KAVREL_KEEP:-}" ] || rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7/plugin_metadata" "$HOME/.config/ardour7/scripts"

# Ardour trusts its plug-in cache only for a bundle older than the cache.
cp -r "$bundle" "$HOME/.vst3/"
copy="$HOME/.vst3/Kavrel.vst3"
find "$copy" -exec touch -d "2 minutes ago" {} +
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$copy"
cat > "$HOME/.config/ardour7/plugin_metadata/scan_log" <<LOG
<?xml version="1.0" encoding="UTF-8"?>
<PluginScanLog version="1">
  <PluginScanLogEntry type="VST3" path="$copy" scan-result="0" log=""/>
</PluginScanLog>
LOG
cp "$root"/scripts/ardour/kavrel-probe-*.lua "$HOME/.config/ardour7/scripts/"

run() {
    KAVREL_ACTION="$1" KAVREL_DIR="$scratch/$2" KAVREL_NAME="$2" \
        ardour7-lua "$root/scripts/ardour/kavrel-session.lua" 2>&1 | tee "$scratch/$1.log" | grep -E "^(saved|read back|loop peak|after the take|error|.*Error)" || true
}

echo "== Settings set, not reopened"
run reference reference
echo "== Settings set, saved, reopened"
run create reopened
run measure reopened
