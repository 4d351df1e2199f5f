#!/usr/bin/env bash
# `make debug`: fgsim with its gdb server on a free port (in a window when a
# display is available, otherwise headless) and gdb-multiarch attached to it.
# The session ends with gdb; fgsim is stopped with it.  Usage: scripts/debug.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: scripts/debug.sh BUILD_DIR}
fgsim=$build/fgsim
elf=$build/fgen.elf
[[ -x $fgsim ]] || { echo "debug.sh: $fgsim missing (make sim)" >&2; exit 1; }
[[ -f $elf ]] || { echo "debug.sh: $elf missing (make firmware)" >&2; exit 1; }
command -v gdb-multiarch >/dev/null || { echo "debug.sh: gdb-multiarch not found (make bootstrap installs it)" >&2; exit 1; }

work=$(mktemp -d)
front=(--headless)
[[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]] && front=()
"$fgsim" "$elf" "${front[@]}" --gdb 0 >"$work/fgsim.out" 2>&1 &
fgsim_pid=$!
trap 'kill "$fgsim_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

port=
for _ in $(seq 100); do
  port=$(sed -n 's/^fgsim: gdb server on localhost:\([0-9]*\)$/\1/p' "$work/fgsim.out")
  [[ -n $port ]] && break
  kill -0 "$fgsim_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $port ]]; then
  echo "debug.sh: fgsim did not start its gdb server:" >&2
  cat "$work/fgsim.out" >&2
  exit 1
fi
echo "debug.sh: fgsim's gdb server on localhost:$port (fgsim's output: $work/fgsim.out while it runs)"

# gdb keeps its register cache across monitor commands: after `monitor reset` it must read them again.
cat >"$work/attach.gdb" <<GDB
define hookpost-monitor
maintenance flush register-cache
end
target remote 127.0.0.1:$port
GDB
gdb-multiarch -q -x "$work/attach.gdb" "$elf"
