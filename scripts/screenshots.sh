#!/usr/bin/env bash
# Takes the screenshots of a repair run under a real X server with a window manager (Xvfb and
# openbox), as a user sees them: the program is started with three drawings on its command line
# and driven with xdotool, and ImageMagick's import grabs the screen. The shots are the end of
# the run with its summary, the results list, and the details of a damaged drawing.
#   scripts/screenshots.sh [OUTDIR]     (default: docs/screenshots)
# The other shots (looks, dialogs) come from build/tests/ui/take_screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$(realpath -m "${1:-docs/screenshots}")
mkdir -p "$out"

scripts/install-packages.sh xvfb openbox xdotool imagemagick x11-utils
cmake --build build -j2 --target tarvel-draw-gui tarvel_help >/dev/null

work=$(mktemp -d /tmp/tarvel-shots.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A private home: settings, remembered folders and the product page stay in it.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# Three drawings: one damaged but whole inside, one cut short, one with nothing to recover.
in=$HOME/Drawings
mkdir -p "$in" "$HOME/Repaired"
cp examples/GardenPlan_no_directory.odg "$in/Garden plan.odg"
cp examples/GardenPlan_cut_short.odg "$in/Kitchen plan.odg"
printf 'This is not a drawing at all.\n' >"$in/Notes.odg"

shot() {
    sleep 0.7
    import -window root "$out/$1"
    echo "wrote $out/$1"
}

# The list shows files the newest first, so the last one named comes out on top.
(cd build/ui && exec ./tarvel-draw-gui "$in/Notes.odg" "$in/Kitchen plan.odg" "$in/Garden plan.odg") >"$work/gui.log" 2>&1 &
pids+=($!)
main=$(xdotool search --sync --name "Tarvel For Draw Ver" | head -1)
xdotool windowactivate --sync "$main"
sleep 1

# Next asks for the destination folder: type it into the folder dialog.
xdotool key --window "$main" ctrl+r
dialog=$(xdotool search --sync --name "Select location to save repaired file" | head -1)
xdotool windowactivate --sync "$dialog"
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 5 "$HOME/Repaired"
xdotool key Return
sleep 0.5
# The folder dialog may first open the folder typed; Return again chooses it.
if xdotool search --name "Select location to save repaired file" >/dev/null 2>&1; then
    xdotool key Return
fi

# One file is not saved, so the run ends with a message over the results.
for _ in $(seq 100); do
    [[ $(xdotool search --name "^Tarvel For Draw$" 2>/dev/null | wc -l) -gt 0 ]] && break
    sleep 0.2
done
shot wizard-run-summary.png
xdotool key Return
sleep 0.5

# The damaged drawing's row (the second), selected; then its details. The view starts below the
# menu bar and the toolbar (58 pixels in this look); its results list at 130, under a header.
read -r left top < <(xwininfo -id "$main" |
    awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
row_y=$((top + 58 + 130 + 24 + 30))
xdotool mousemove "$((left + 200))" "$row_y" click 1
shot wizard-results.png
xdotool click --repeat 2 1
xdotool search --sync --name "Repair details" >/dev/null
shot repair-details.png
xdotool key Escape
