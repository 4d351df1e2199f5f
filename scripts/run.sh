#!/usr/bin/env bash
# `make run`: fgsim in a window when a display is available; otherwise the
# bundled tour, headless, writing a screenshot of each screen and printing
# the serial transcript.  Usage: scripts/run.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: scripts/run.sh BUILD_DIR}
repo=$(cd "$(dirname "$0")/.." && pwd)
fgsim=$build/fgsim
elf=$build/fgen.elf
[[ -x $fgsim ]] || { echo "run.sh: $fgsim missing (make sim)" >&2; exit 1; }
[[ -f $elf ]] || { echo "run.sh: $elf missing (make firmware)" >&2; exit 1; }

if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
  exec "$fgsim" "$elf" --scale 2
fi

screens=$build/screens
mkdir -p "$screens"
echo "run.sh: no display; running the tour $repo/sim/tours/tour.fgs headless"
status=0
(cd "$screens" && "$fgsim" "$elf" --headless --script "$repo/sim/tours/tour.fgs") >"$screens/tour.out" || status=$?
echo "---- serial transcript ----"
sed -n 's/^uart //p' "$screens/tour.out"
echo "---- answers ----"
grep -v '^uart ' "$screens/tour.out" || true
echo "screenshots: $screens/*.png"
exit $status
