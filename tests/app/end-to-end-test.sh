#!/bin/sh
# A performer's session on the standalone app, started as ./scripts/run-app.sh starts it (JACK's
# dummy backend at 48 kHz / 512 frames, a 1400x900 virtual display), with a fresh home folder.
# The driver plays into the app's inputs, records its outputs and works its window; the
# screenshots and the recorded output stay in the given folder.
set -u
app="$1"
driver="$2"
keep="$3"

work=$(mktemp -d)
export HOME="$work/home"
mkdir -p "$HOME/.config"
export JACK_DEFAULT_SERVER="kavrel-e2e-$$"
export JACK_NO_AUDIO_RESERVATION=1
rm -rf "$keep"
mkdir -p "$keep"

cleanup() {
    [ -n "${app_pid:-}" ] && kill -9 "$app_pid" 2>/dev/null
    [ -n "${jack_pid:-}" ] && kill "$jack_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    cp "$work/app.log" "$keep/app.log" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; [ -f "$work/app.log" ] && tail -20 "$work/app.log"; exit 1; }

# Two JACK servers starting at the same moment (parallel tests) can trip over each other: try twice.
for _ in 1 2; do
    jackd --no-realtime -d dummy -r 48000 -p 512 > "$work/jack.log" 2>&1 &
    jack_pid=$!
    jack_wait -w -t 15 > /dev/null 2>&1 && break
    kill "$jack_pid" 2>/dev/null
    wait "$jack_pid" 2>/dev/null
    jack_pid=
    sleep 1
done
[ -n "$jack_pid" ] || fail "JACK dummy server did not start"

Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

"$app" > "$work/app.log" 2>&1 &
app_pid=$!

for _ in $(seq 150); do
    jack_lsp 2>/dev/null | grep -q '^Kavrel:out_2$' && break
    kill -0 "$app_pid" 2>/dev/null || fail "the app exited early"
    sleep 0.2
done
jack_lsp | grep -q '^Kavrel:in_2$' || fail "the app registered no input ports"

"$driver" "$keep" "$keep/app-output.wav" "$keep/session.kvl"
status=$?

kill -TERM "$app_pid"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the app did not quit on SIGTERM after the session"
wait "$app_pid"
app_status=$?
app_pid=
[ "$app_status" -eq 0 ] || fail "the app quit with status $app_status after the session"
[ "$status" -eq 0 ] || fail "the session went wrong (see the lines above and $keep)"
echo "PASS"
