#!/bin/sh
# Keeps the rooms' includes running one way: the window (editor/) sits on top and nothing
# below it includes it; the engine and the tracks include nothing of the widgets or panels.
# Prints every include that runs the wrong way and fails when there is one.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/source"

# Prints the includes of the given folders that name one of the given rooms.
includes_of() {
    folders=$1
    rooms=$2
    # shellcheck disable=SC2086
    grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<](\.\./)*($rooms)/" $folders || true
}

wrong=$(includes_of "look views project engine tracks" "editor"; includes_of "engine tracks" "views|look")

if [ -n "$wrong" ]; then
    echo "Includes that run the wrong way:"
    echo "$wrong"
    exit 1
fi

echo "Include directions: all includes run one way."
