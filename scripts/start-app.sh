#!/bin/sh
# Starts the built standalone app (its path is the argument). Without a sound card and without
# a running JACK server it starts JACK's dummy backend, so the audio callback runs; without a
# display it runs the app on a virtual one and says how to look at it. On Ctrl+C or SIGTERM the
# app quits first and saves its state; then the server and the display this script started stop.
set -eu
app=$1
root=$(cd "$(dirname "$0")/.." && pwd)
jack_log="${TMPDIR:-/tmp}/kavrel-jackd.log"
# Names the server this script started and the script that started it, so that a later run
# knows a server left behind by one that is gone.
jack_pid_file="${TMPDIR:-/tmp}/kavrel-jackd-$(id -u)-${JACK_DEFAULT_SERVER:-default}.pid"

has_sound_card() { [ -e /proc/asound/cards ] && grep -q '[0-9]' /proc/asound/cards; }

is_running() { kill -0 "$1" 2>/dev/null; }

# Whether the process is a run of this script.
is_starter() {
    [ -n "$1" ] && [ -r "/proc/$1/cmdline" ] && tr '\0' ' ' 2>/dev/null < "/proc/$1/cmdline" | grep -q 'start-app\.sh'
}

# Asks a process to end and gives it 5 s before SIGKILL: a JACK server whose client vanished may
# not end on SIGTERM. A process that is gone already is no failure.
stop_process() {
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 50); do
        is_running "$1" || return 0
        sleep 0.1
    done
    kill -9 "$1" 2>/dev/null || true
    for _ in $(seq 50); do
        is_running "$1" || return 0
        sleep 0.1
    done
}

# A server whose starter is gone was left behind (a run killed outright): it may be wedged, and
# it would keep the next server from starting. One whose starter still runs is in use.
stop_server_left_behind() {
    [ -f "$jack_pid_file" ] || return 0
    read -r old_server old_starter < "$jack_pid_file" || true
    is_starter "${old_starter:-}" && return 0
    if [ "$(cat "/proc/${old_server:-0}/comm" 2>/dev/null)" = jackd ]; then
        echo "Stopping the JACK server (pid $old_server) that an earlier run left behind."
        stop_process "$old_server"
    fi
    rm -f "$jack_pid_file"
}

cleanup() {
    [ -n "${app_pid:-}" ] && stop_process "$app_pid"
    [ -n "${xvfb_pid:-}" ] && stop_process "$xvfb_pid"
    if [ -n "${jack_pid:-}" ]; then
        stop_process "$jack_pid"
        rm -f "$jack_pid_file"
    fi
    return 0
}
trap cleanup EXIT

# Ctrl+C reaches the app too (it shares the terminal's process group, the server and the
# display do not); either way the app is asked to quit in order and waited for below. SIGTERM
# is what it takes even before it is fully up. Before the app starts there is nothing to save.
exit_status=0
quit_app() {
    exit_status=$1
    [ -n "${app_pid:-}" ] || exit "$exit_status"
    kill -TERM "$app_pid" 2>/dev/null || true
}
trap 'quit_app 130' INT
trap 'quit_app 143' TERM

stop_server_left_behind

if ! has_sound_card && ! timeout 10 jack_lsp > /dev/null 2>&1; then
    echo "No sound card and no JACK server: starting JACK's dummy backend (48 kHz, 512 frames)."
    echo "JACK's log: $jack_log"
    # In step with its clients (-S): a client that is late on a busy machine is waited for (up
    # to 2 s) instead of being left out of the period, so no audio is dropped. Where this user
    # may, the server and the app's audio thread run with real-time priority and are not late.
    scheduling="--no-realtime"
    chrt -f 10 true 2> /dev/null && scheduling="--realtime --realtime-priority 70"
    # In a session of its own, out of reach of the terminal's Ctrl+C: it must outlive the app.
    # shellcheck disable=SC2086
    JACK_NO_AUDIO_RESERVATION=1 setsid jackd $scheduling -S -t 2000 -d dummy -r 48000 -p 512 > "$jack_log" 2>&1 &
    jack_pid=$!
    echo "$jack_pid $$" > "$jack_pid_file"
    # jack_wait complains until the server is up; only its verdict matters.
    jack_wait -w -t 15 > /dev/null 2>&1 || { echo "JACK did not start; see $jack_log"; exit 1; }
fi

. "$root/scripts/virtual-display.sh"

if [ -z "${DISPLAY:-}" ]; then
    # The display, too, must outlive the app, which needs it to quit in order.
    display_launcher=setsid
    start_virtual_display 1400x900x24 /dev/null || { echo "Xvfb did not start"; exit 1; }
    echo "No display: running on the virtual display $DISPLAY."
    echo "To look at it: DISPLAY=$DISPLAY import -window root screenshot.png"
fi

"$app" &
app_pid=$!
# A signal cuts a wait short; the app may still be saving.
while is_running "$app_pid"; do
    wait "$app_pid" || true
done
app_pid=
exit "$exit_status"
