#!/bin/sh
# Keeps the rooms' includes running one way: the window (editor/) sits on top and nothing
# below it includes it; the engine and the tracks include nothing of the widgets or panels.
# The types the threads hand each other (core/) include no other room, the tracks reach only
# them, the engine reaches the project only through its plug-in host, and the look (widgets)
# includes nothing of the views (panels) built on it.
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

wrong=$(includes_of "look views project engine tracks core" "editor"
        includes_of "engine tracks core" "views|look"
        includes_of "core" "engine|tracks|project"
        includes_of "tracks" "engine|project"
        includes_of "look" "views|engine|tracks|project"
        includes_of "engine" "project" | grep -vE "[\"<]project/PluginHost\.h[\">]" || true)

if [ -n "$wrong" ]; then
    echo "Includes that run the wrong way:"
    echo "$wrong"
    exit 1
fi

echo "Include directions: all includes run one way."
