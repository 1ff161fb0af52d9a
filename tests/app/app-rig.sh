# Sourced by the app's tests and measurements: a fresh home folder, a JACK dummy server of its
# own at 48 kHz / 512 frames, a virtual display of its own, the app started on them, and all of
# it stopped again on exit. The caller sets rig_keep to a folder that keeps the app's log.

rig_start() { # NAME SCREEN
    work=$(mktemp -d)
    export HOME="$work/home"
    mkdir -p "$HOME/.config"
    export JACK_DEFAULT_SERVER="kavrel-$1-$$"
    export JACK_NO_AUDIO_RESERVATION=1
    trap rig_cleanup EXIT
    rig_start_jack
    rig_start_display "$2"
}

# A server wedged by a busy machine may not end on SIGTERM: it gets 5 s, then SIGKILL. Nothing
# here fails a caller that runs with set -e: a server may be gone already.
rig_cleanup() {
    [ -n "${app_pid:-}" ] && kill -9 "$app_pid" 2>/dev/null
    [ -n "${jack_pid:-}" ] && kill "$jack_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    for pid in ${jack_pid:-} ${xvfb_pid:-}; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    [ -n "${rig_keep:-}" ] && cp "$work/app.log" "$rig_keep/app.log" 2>/dev/null
    rm -rf "$work"
}

fail() { echo "FAIL: $*"; [ -f "$work/app.log" ] && tail -20 "$work/app.log"; exit 1; }

# Two JACK servers starting at the same moment (parallel tests) can trip over each other: try twice.
# The server runs in step with its clients (-S) and waits for a late one for up to 2 s, instead
# of leaving it out of the period: on a busy machine nothing is dropped, the dummy clock slips.
# KAVREL_JACK_SCHEDULING replaces --no-realtime (a measurement may ask for --realtime).
rig_start_jack() {
    for _ in 1 2; do
        jackd ${KAVREL_JACK_SCHEDULING:---no-realtime} -S -t 2000 -d dummy -r 48000 -p 512 > "$work/jack.log" 2>&1 &
        jack_pid=$!
        jack_wait -w -t 15 > /dev/null 2>&1 && return
        kill "$jack_pid" 2>/dev/null
        wait "$jack_pid" 2>/dev/null
        jack_pid=
        sleep 1
    done
    fail "JACK dummy server did not start"
}

# Sourced from tests/app or, with root set, from scripts/.
. "${root:-$(dirname "$0")/../..}/scripts/virtual-display.sh"

# Without key repeat: on a busy machine xdotool's release of a key may come later than the
# repeat delay, and the repeats would press a toggle again.
rig_start_display() { # SCREEN
    start_virtual_display "$1" "$work/xvfb.log" -r || fail "Xvfb did not start"
}

# Starts the app and waits until it has registered its JACK ports.
rig_start_app() { # APP
    "$1" > "$work/app.log" 2>&1 &
    app_pid=$!
    # On a busy machine a listing may come back empty: look until both ports show.
    ports=""
    for _ in $(seq 300); do
        ports=$(timeout 10 jack_lsp 2>/dev/null)
        echo "$ports" | grep -q '^Kavrel:in_2$' && echo "$ports" | grep -q '^Kavrel:out_2$' && break
        kill -0 "$app_pid" 2>/dev/null || fail "the app exited early"
        sleep 0.2
    done
    echo "$ports" | grep -q '^Kavrel:in_2$' || fail "the app registered no input ports"
    echo "$ports" | grep -q '^Kavrel:out_2$' || fail "the app registered no output ports"
}

# A session manager ends the app with SIGTERM: it must quit in order, within 30 s on a busy
# machine. Sets app_status.
rig_quit_app() {
    kill -TERM "$app_pid"
    for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && fail "the app did not quit on SIGTERM"
    wait "$app_pid"
    app_status=$?
    app_pid=
}
