#!/bin/sh
# Starts the standalone app under its own Xvfb and JACK dummy server, checks from outside that
# it registers its ports and runs its audio callback (the metronome is switched on in its saved
# settings, so its output must carry clicks), then ends it with SIGTERM, which must quit it in order and save its state.
set -u
app="$1"
probe="$2"
settings_writer="$3"

. "$(dirname "$0")/app-rig.sh"
rig_start test 1280x800x24

settings="$HOME/.config/Kavrel.settings"
"$settings_writer" "$settings" > /dev/null 2>&1 || fail "cannot write the app's settings"

rig_start_app "$app"
# A JACK call that hangs on a busy machine fails the test with the app's log instead of its time limit.
timeout 30 "$probe" Kavrel 0.005 || fail "no sound came out of the app"

# Forget the saved state on disk: the app must write it again as it quits.
sed -i '/filterState/d' "$settings"

rig_quit_app
[ "$app_status" -eq 0 ] || fail "the app quit with status $app_status"
grep -q filterState "$settings" || fail "the app saved no state when it quit"
echo "PASS"
