#!/bin/sh
# Starts the app as ./scripts/run-app.sh does (scripts/start-app.sh, with its own JACK dummy
# server and virtual display) and presses Ctrl+C as a terminal does: SIGINT to the script's whole
# process group. The app must quit in order and save its state, nothing the script started may
# be left running, and the next start must come up, also after a run killed outright has left
# its server behind, stopped and deaf to SIGTERM.
set -u
app="$1"
root=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d)
export TMPDIR="$work"
export JACK_DEFAULT_SERVER="kavrel-ctrl-c-$$"
unset DISPLAY
runs=0
jack_pid_file="$work/kavrel-jackd-$(id -u)-$JACK_DEFAULT_SERVER.pid"
# Every process of every run, ended here whatever the test found.
seen_pids=""

cleanup() {
    for pid in $seen_pids; do kill -9 "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    tail -20 "$work/run.log" 2>/dev/null
    exit 1
}

is_running() { kill -0 "$1" 2>/dev/null; }

app_is_up() {
    [ -n "$display" ] && DISPLAY=$display xdotool search --name '^Kavrel$' > /dev/null 2>&1 \
        && timeout 10 jack_lsp 2>/dev/null | grep -q '^Kavrel:out_2$'
}

# Starts the script in a session of its own, as a terminal starts a command in a process group
# of its own, and waits until the app shows its window and has its ports. A command started in
# the background here would ignore SIGINT; one a terminal starts does not.
start_run() {
    # A fresh home each time: the state the app saves as it quits is then new to its settings.
    runs=$((runs + 1))
    export HOME="$work/home-$runs"
    mkdir -p "$HOME/.config"
    settings="$HOME/.config/Kavrel.settings"
    setsid perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV' sh "$root/scripts/start-app.sh" "$app" > "$work/run.log" 2>&1 &
    run_pid=$!
    seen_pids="$seen_pids $run_pid"
    display=""
    for _ in $(seq 300); do
        display=$(sed -n 's/^No display: running on the virtual display \(:[0-9]*\)\.$/\1/p' "$work/run.log")
        app_is_up && break
        is_running "$run_pid" || fail "the script ended before the app came up"
        sleep 0.2
    done
    app_is_up || fail "the app did not come up"
    jack_pid=$(cut -d ' ' -f 1 "$jack_pid_file")
    xvfb_pid=$(tr -d ' \n' < "/tmp/.X${display#:}-lock")
    app_pid=$(pgrep -s "$run_pid" -x Kavrel)
    seen_pids="$seen_pids $jack_pid $xvfb_pid $app_pid"
    [ -n "$jack_pid" ] && [ -n "$xvfb_pid" ] && [ -n "$app_pid" ] || fail "cannot tell the run's processes"
}

ctrl_c_and_check() {
    /usr/bin/kill -s INT -- "-$run_pid"
    for _ in $(seq 600); do
        is_running "$run_pid" || break
        sleep 0.1
    done
    is_running "$run_pid" && fail "the script did not end within 60 s of Ctrl+C"
    wait "$run_pid"
    status=$?
    [ "$status" -eq 130 ] || fail "the script ended with status $status after Ctrl+C"
    grep -q filterState "$settings" 2>/dev/null || fail "the app saved no state on Ctrl+C"
    for pid in $app_pid $xvfb_pid $jack_pid; do
        is_running "$pid" && fail "process $pid ($(cat "/proc/$pid/comm")) is still running"
    done
    left=$(pgrep -s "$run_pid")
    [ -z "$left" ] && return 0
    fail "the run left processes behind: $left"
}

start_run
ctrl_c_and_check
echo "ok: Ctrl+C quits the app in order, saves its state and stops the server and the display"

start_run
echo "ok: the next start comes up"

# A run killed outright leaves its server and display behind; the server, stopped, takes no
# SIGTERM, as a wedged one would not.
/usr/bin/kill -s KILL -- "-$run_pid"
kill -STOP "$jack_pid"
left_behind=$jack_pid
wait "$run_pid" 2> /dev/null

start_run
is_running "$left_behind" && fail "the server left behind still runs"
echo "ok: a start after a run killed outright stops the server left behind and comes up"
ctrl_c_and_check
echo "PASS"
