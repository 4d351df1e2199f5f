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
  # fgsim exits 1 at once when the display cannot be opened; then the tour runs instead.
  status=0
  "$fgsim" "$elf" --scale 2 || status=$?
  [[ $status -eq 1 ]] || exit $status
  echo "run.sh: the display cannot be opened; running the tour $repo/sim/tours/tour.fgs headless"
else
  echo "run.sh: no display; running the tour $repo/sim/tours/tour.fgs headless"
fi

screens=$build/screens
mkdir -p "$screens"
status=0
(cd "$screens" && "$fgsim" "$elf" --headless --script "$repo/sim/tours/tour.fgs") >"$screens/tour.out" || status=$?
echo "---- serial transcript ----"
# The `uart` answers are quoted with escapes; the transcript shows the text, line by line.
sed -n 's/^uart //p' "$screens/tour.out" | python3 -c '
import re, sys
escapes = {"r": "", "n": "\n", "b": "\b", "t": "\t", "\\": "\\", "\"": "\""}
def text(quoted):
    return re.sub(r"\\(x[0-9a-fA-F]{2}|.)",
                  lambda m: chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x" else escapes[m.group(1)],
                  quoted.strip()[1:-1])
sys.stdout.write("".join(text(line) for line in sys.stdin))'
echo "---- answers ----"
grep -v '^uart ' "$screens/tour.out" || true
echo "screenshots: $screens/*.png"
exit $status
