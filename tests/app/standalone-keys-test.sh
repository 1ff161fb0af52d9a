#!/bin/sh
# Types command keys into the running standalone app under its own Xvfb and JACK dummy server,
# as a performer would, and checks on screen that each one changed what the window shows. The
# screenshots stay in the given folder for a person to look at.
set -u
app="$1"
shots="$2"

mkdir -p "$shots"

. "$(dirname "$0")/app-rig.sh"
rig_start keys 1280x800x24
rig_start_app "$app"

for _ in $(seq 100); do
    xdotool search --name '^Kavrel$' > /dev/null 2>&1 && break
    kill -0 "$app_pid" 2>/dev/null || fail "the app exited early"
    sleep 0.2
done
xdotool search --name '^Kavrel$' > /dev/null 2>&1 || fail "the app showed no window"
sleep 3

# A click on the empty track area gives the window the keyboard focus.
xdotool mousemove 640 720 click 1
sleep 0.5
import -window root "$shots/keys-0-start.png"

# changed NAME KEYS GEOMETRY: types the keys, then takes shots until the area has changed; on a
# busy machine the app may take a while to get to the key, so it has up to 20 s.
previous="$shots/keys-0-start.png"
step=0
changed() {
    step=$((step + 1))
    shot="$shots/keys-$step-$1.png"
    convert "$previous" -crop "$3" +repage "$work/before.png"
    # shellcheck disable=SC2086
    xdotool key $2
    deadline=$(($(date +%s) + 20))
    while :; do
        sleep 0.3
        import -window root "$shot"
        convert "$shot" -crop "$3" +repage "$work/after.png"
        differing=$(compare -metric AE "$work/before.png" "$work/after.png" null: 2>&1)
        [ "${differing%%.*}" -gt 50 ] 2>/dev/null && break
        [ "$(date +%s)" -lt "$deadline" ] || fail "$2 changed nothing in $3 ($differing pixels)"
    done
    previous="$shot"
}

changed effects-panel "ctrl+e" 1240x120+20+90
changed effects-panel-closed "ctrl+e" 1240x120+20+90
changed layout-columns "ctrl+l" 1240x100+10+520
changed record "r" 100x50+25+300
changed new-track "ctrl+t" 1240x100+10+520
changed next-track "Tab" 1240x100+10+520
changed settings "ctrl+comma" 400x60+250+175

rig_quit_app
echo "PASS"
