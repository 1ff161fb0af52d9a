#!/bin/sh
# Starts the standalone app under its own Xvfb and JACK dummy server, checks from outside that
# it registers its ports and runs its audio callback (the metronome is switched on in its saved
# settings, so its output must carry clicks), then ends it with SIGTERM, which must quit it in order and save its state.
set -u
app="$1"
probe="$2"
settings_writer="$3"

work=$(mktemp -d)
export HOME="$work/home"
mkdir -p "$HOME/.config"
export JACK_DEFAULT_SERVER="kavrel-test-$$"
export JACK_NO_AUDIO_RESERVATION=1

cleanup() {
    [ -n "${app_pid:-}" ] && kill -9 "$app_pid" 2>/dev/null
    [ -n "${jack_pid:-}" ] && kill "$jack_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; [ -f "$work/app.log" ] && tail -20 "$work/app.log"; exit 1; }

jackd --no-realtime -d dummy -r 48000 -p 512 > "$work/jack.log" 2>&1 &
jack_pid=$!
jack_wait -w -t 15 > /dev/null || fail "JACK dummy server did not start"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

"$settings_writer" "$HOME/.config/Kavrel.settings" > /dev/null 2>&1 || fail "cannot write the app's settings"

"$app" > "$work/app.log" 2>&1 &
app_pid=$!

for _ in $(seq 150); do
    jack_lsp 2>/dev/null | grep -q '^Kavrel:out_1$' && break
    kill -0 "$app_pid" 2>/dev/null || fail "the app exited early"
    sleep 0.2
done
jack_lsp | grep -q '^Kavrel:in_1$' || fail "the app registered no input port"
jack_lsp | grep -q '^Kavrel:out_1$' || fail "the app registered no output port"

"$probe" Kavrel 0.005 || fail "no sound came out of the app"

settings="$HOME/.config/Kavrel.settings"
# Forget the saved state on disk: the app must write it again as it quits.
sed -i '/filterState/d' "$settings"

# A session manager ends the app with SIGTERM: it must quit in order and keep its state.
kill -TERM "$app_pid"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the app did not quit on SIGTERM"
wait "$app_pid"
status=$?
app_pid=
[ "$status" -eq 0 ] || fail "the app quit with status $status"
grep -q filterState "$settings" || fail "the app saved no state when it quit"
echo "PASS"
