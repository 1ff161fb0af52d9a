#!/bin/sh
# Runs the command on $DISPLAY with an XSETTINGS manager (xsettingsd) that gives the theme name
# and the window scale, as a desktop does. Without one, every process of the framework that
# opens a window forks gsettings from whatever thread gets there first; under ThreadSanitizer
# such a child can hang before its exec and spin on after its test has passed.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
log=$(mktemp)
xsettingsd -c "$root/tests/xsettingsd.conf" > "$log" 2>&1 &
settings_pid=$!
for _ in $(seq 50); do
    grep -q "Took ownership" "$log" && break
    kill -0 "$settings_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q "Took ownership" "$log" || { echo "xsettingsd did not start:"; cat "$log"; }

"$@"
status=$?
kill "$settings_pid" 2>/dev/null
wait "$settings_pid" 2>/dev/null
rm -f "$log"
exit $status
