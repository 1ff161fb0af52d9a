#!/bin/sh
# Renders the screenshots to PNG files in build/screenshots/: the widget, strip, control-band,
# header and settings sheets, then the whole window of the running app as a performer sees it,
# OpenGL views included. The app runs on a JACK dummy server and a virtual display of its own;
# four tracks get a take each of a beeping tone played into the app's inputs. Then the window is
# resized, switched between the layouts and the themes, and its settings page, effects panel and
# keyboard-shortcuts window are opened with the keys and the mouse, as a performer does. About
# two to three minutes.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" KavrelTests Kavrel_Standalone
shots="$root/build/screenshots"
mkdir -p "$shots"
KAVREL_SCREENSHOT_DIR="$shots" xvfb-run -a -s '-screen 0 1280x800x24' \
    "$root/build/tests/KavrelTests" --gtest_filter='*Sheet.*'

. "$root/tests/app/app-rig.sh"
tones=""
stop_tones() {
    # shellcheck disable=SC2086
    [ -n "$tones" ] && kill $tones 2>/dev/null
    tones=""
}
rig_start shots 2600x1500x24
# The tones' JACK clients go before their server.
trap 'stop_tones; rig_cleanup' EXIT
rig_start_app "$root/build/Kavrel_artefacts/Release/Standalone/Kavrel"

for _ in $(seq 100); do
    window=$(xdotool search --name '^Kavrel$' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "the app showed no window"
sleep 2
xdotool windowmove "$window" 0 0
sleep 0.5

# The editor opens at 1300 x 800 inside the window's border and title bar.
eval "$(xdotool getwindowgeometry --shell "$window")"
frame_w=$((WIDTH - 1300))
frame_h=$((HEIGHT - 800))
left=$((frame_w / 2))
top=$((frame_h - left))
editor_w=1300
editor_h=800

# Pointer actions at places of the editor, in its own coordinates.
click_at() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; sleep 0.4; }
# The empty part of the header, between the readouts and the transport buttons: a click there
# gives the window the keys and changes nothing.
give_keys() { click_at 620 50; xdotool mousemove $((left + editor_w - 40)) $((top + 40)); }
press() { xdotool key "$@"; sleep 0.8; }

# The editor's size as the window's OpenGL child shows it.
editor_size() { xwininfo -id "$window" -tree | sed -n 's/.*() *\([0-9]*x[0-9]*\)+.*/\1/p' | head -1; }

resize() { # WIDTH HEIGHT
    editor_w=$1
    editor_h=$2
    for _ in 1 2 3; do
        xdotool windowsize "$window" $((editor_w + frame_w)) $((editor_h + frame_h))
        for _ in $(seq 20); do
            sleep 0.5
            [ "$(editor_size)" = "${editor_w}x${editor_h}" ] && sleep 1 && return
        done
        echo "the editor is $(editor_size) 10 s after resizing to ${editor_w}x${editor_h}; again"
    done
    fail "the window did not take the size ${editor_w}x${editor_h}"
}

shot() { # NAME
    # Two frames of the render thread and the readouts' timer before the picture.
    sleep 1
    import -window "$window" "$shots/app-$1.png"
    echo "app-$1.png"
}

# A take of a tone beeping at its own rate, pitch and level on the active track; in the "Bar"
# snap mode it starts and stops on bar lines, so each lasts a bar or two and then loops.
record_take() { # NAME BPM HZ AMPLITUDE BEEP_MS
    jack_metro -n "$1" -b "$2" -f "$3" -A "$4" -D "$5" > /dev/null 2>&1 &
    tones="$tones $!"
    for _ in $(seq 50); do jack_lsp | grep -q "^$1:" && break; sleep 0.1; done
    port=$(jack_lsp | grep "^$1:" | head -1)
    jack_connect "$port" Kavrel:in_1
    jack_connect "$port" Kavrel:in_2
    press r
    sleep 3
    press r
    jack_disconnect "$port" Kavrel:in_1
    jack_disconnect "$port" Kavrel:in_2
    sleep 1
}

# The settings page's theme box and its Close button, laid out in fifths of the editor.
settings_panel() {
    panel_x=$((editor_w / 5))
    panel_y=$((editor_h / 5))
    panel_w=$((editor_w * 3 / 5))
    third=$(((panel_w - 56) / 3))
    combo_w=$((third < 150 ? third : 150))
}
choose_theme() { # Up|Down
    settings_panel
    click_at $((panel_x + 2 * third + 52 + combo_w / 2)) $((panel_y + 252))
    press "$1"
    press Return
}
close_settings() {
    settings_panel
    click_at $((panel_x + panel_w - 46)) $((panel_y + 22))
    give_keys
}

# The keyboard-shortcuts window, always on top, shot and closed with its own close button.
help_shot() { # THEME
    press ctrl+slash
    help_window=$(xdotool search --name '^Kavrel - Keyboard Shortcuts$' 2>/dev/null | head -1)
    [ -n "$help_window" ] || fail "the app showed no keyboard-shortcuts window"
    import -window "$help_window" "$shots/app-$1-help.png"
    echo "app-$1-help.png"
    eval "$(xdotool getwindowgeometry --shell "$help_window")"
    xdotool mousemove $((X + WIDTH - 18)) $((Y + 14)) click 1
    sleep 0.5
    give_keys
}

shots_at_every_size() { # THEME
    for size in 1160x720 1160x866 1300x800 1920x1080 2560x1440; do
        resize "${size%x*}" "${size#*x}"
        shot "$1-$size"
    done
    give_keys
    press ctrl+l
    for size in 2560x1440 1920x1080 1300x800 1160x720; do
        resize "${size%x*}" "${size#*x}"
        shot "$1-columns-$size"
    done
    give_keys
    press ctrl+l
    press ctrl+e
    shot "$1-effects-panel-1160x720"
    press ctrl+e
    press ctrl+comma
    shot "$1-settings-1160x720"
}

give_keys
record_take first 240 330 0.5 120
for take in "second 150 220 0.9 300" "third 180 440 0.6 200" "fourth 100 165 0.8 450"; do
    press ctrl+t
    press Tab
    # shellcheck disable=SC2086
    record_take $take
done
stop_tones

help_shot dark
shots_at_every_size dark
choose_theme Down
shot "light-settings-1160x720"
close_settings
shots_at_every_size light
close_settings
help_shot light
give_keys
press ctrl+comma
choose_theme Up
close_settings

rig_quit_app
ls "$shots"
