#!/usr/bin/env bash
# Takes the AppStream screenshots (main window, profile editor) of a built kestrello under
# Xvfb and openbox, with a few sample profiles in a throw-away data folder.
# Usage: resources/screenshots/take-screenshots.sh BUILD_DIR [OUTPUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "${2:-$here}" && pwd)
program=$(cd "${1:?build folder}" && pwd)/src/app/kestrello
if [[ -z ${DISPLAY:-} || -z ${KESTRELLO_SHOTS_INNER:-} ]]; then
  exec env KESTRELLO_SHOTS_INNER=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill "${app:-}" "${wm:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME/kestrello" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
python3 - "$XDG_CONFIG_HOME/kestrello/profiles.dat" <<'PY'
import struct, sys
def short(text, cap):
    b = text.encode()
    return bytes([len(b)]) + b + bytes(cap - len(b))
def record(name, exe, fin, fout, auto, inp, out, mask):
    r = short(name, 50) + short(exe, 255)
    r += bytes([fin, fout, 0, auto, 0, 0, 0, 1 if mask else 0, 0])
    r += struct.pack('<iii', 0, 0, 90)
    r += short(inp, 255) + short(out, 255) + short(mask, 75)
    assert len(r) == 916
    return r
home = '/home/player'
games = [
    ('Doom 3', 'doom3.x86_64', 2, 0, 1, home + '/.doom3/base/screenshots', home + '/Pictures/Doom 3', '%yyyy%\\%mm%\\'),
    ('Half-Life 2', 'hl2.exe', 2, 3, 1, home + '/Games/hl2/screenshots', home + '/Pictures/Half-Life 2', ''),
    ('Quake III Arena', 'quake3.x86_64', 2, 0, 1, home + '/.q3a/baseq3/screenshots', home + '/Pictures/Quake 3', '%profile%\\'),
    ('Unreal Tournament', 'UnrealTournament.exe', 1, 0, 0, home + '/Games/UT/Screenshots', home + '/Pictures/UT', ''),
]
with open(sys.argv[1], 'wb') as f:
    for g in games:
        f.write(record(*g))
PY
printf '[Settings]\nMinimized=0\nfirstrun=0\nProfile Version=1.0\n' > "$XDG_CONFIG_HOME/kestrello/kestrello.ini"

openbox & wm=$!
sleep 1
"$program" & app=$!
window=$(xdotool search --sync --onlyvisible --name '^Kestrello' | head -1)
sleep 2
# Select the first profile, so the editor opens filled in.
xdotool mousemove --window "$window" 50 50 click 1
sleep 0.5
import -window "$window" -frame "$out/main-window.png"

button_x=$((472 + 1 + 52)) button_y=$((104 + 12 + 12))
xdotool mousemove --window "$window" "$button_x" "$button_y" click 1
editor=$(xdotool search --sync --onlyvisible --name 'Edit Game Profile|Add New Game Profile' | tail -1)
sleep 1
import -window "$editor" -frame "$out/profile-editor.png"
echo "saved $out/main-window.png and $out/profile-editor.png"
