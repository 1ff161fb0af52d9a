# Sourced: start_virtual_display SCREEN LOG [OPTION...] starts Xvfb on the first display from :99
# up (never :0, where a real one may live) without a lock file whose server starts, with the
# further Xvfb options given, exports DISPLAY and sets xvfb_pid; a caller starting at the same
# moment takes the next number. Fails when none starts. With display_launcher=setsid the server
# runs in a session of its own, out of reach of the terminal's Ctrl+C.
start_virtual_display() {
    display_screen=$1
    display_log=$2
    shift 2
    for number in $(seq 99 199); do
        [ -e "/tmp/.X$number-lock" ] && continue
        ${display_launcher:-} Xvfb ":$number" -screen 0 "$display_screen" -nolisten tcp "$@" 2> "$display_log" &
        xvfb_pid=$!
        for _ in $(seq 50); do
            owns_display "$number" && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$xvfb_pid" 2>/dev/null && owns_display "$number"; then
            DISPLAY=":$number"
            export DISPLAY
            return 0
        fi
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=
    done
    return 1
}

# Whether the display's socket is up and its lock names our server: a server started at the same
# moment for the same number may hold it, while ours has not yet found out and quit.
owns_display() {
    [ -e "/tmp/.X11-unix/X$1" ] && [ "$(tr -d ' \n' < "/tmp/.X$1-lock" 2>/dev/null)" = "$xvfb_pid" ]
}
