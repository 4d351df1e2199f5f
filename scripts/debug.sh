#!/usr/bin/env bash
# `make debug`: fgsim with its gdb server on a free port (in a window when a
# display is available, otherwise headless) and gdb-multiarch attached to it.
# The session ends with gdb; fgsim is stopped with it. The status is gdb's, or
# fgsim's when it ended by itself with a failure.  Usage: scripts/debug.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: scripts/debug.sh BUILD_DIR}
fgsim=$build/fgsim
elf=$build/fgen.elf
[[ -x $fgsim ]] || { echo "debug.sh: $fgsim missing (make sim)" >&2; exit 1; }
[[ -f $elf ]] || { echo "debug.sh: $elf missing (make firmware)" >&2; exit 1; }
command -v gdb-multiarch >/dev/null || { echo "debug.sh: gdb-multiarch not found (make bootstrap installs it)" >&2; exit 1; }

work=$(mktemp -d)
fgsim_pid=
trap '[[ -n $fgsim_pid ]] && kill "$fgsim_pid" 2>/dev/null; rm -rf "$work"' EXIT

# fgsim in a session of its own: the terminal's Ctrl-C reaches gdb alone, which
# stops the board with it; fgsim ends when gdb does. Sets $port, or leaves it
# empty with fgsim's exit code in $status when fgsim ended first.
start() {
  setsid "$fgsim" "$elf" "$@" --gdb 0 </dev/null >"$work/fgsim.out" 2>&1 &
  fgsim_pid=$!
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/^fgsim: gdb server on localhost:\([0-9]*\)$/\1/p' "$work/fgsim.out")
    [[ -n $port ]] && return 0
    kill -0 "$fgsim_pid" 2>/dev/null || break
    sleep 0.1
  done
  status=0
  wait "$fgsim_pid" || status=$?
  fgsim_pid=
  return 0
}

status=0
port=
if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
  start
  # fgsim exits 1 before it listens when the display cannot be opened: then headless, as make run does.
  if [[ -z $port && $status -eq 1 ]]; then
    echo "debug.sh: $(tail -1 "$work/fgsim.out"); headless instead" >&2
    start --headless
  fi
else
  start --headless
fi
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
status=0
gdb-multiarch -q -x "$work/attach.gdb" "$elf" || status=$?
# A board that ended by itself (a fault after the session: 3) is the session's status.
if ! kill -0 "$fgsim_pid" 2>/dev/null; then
  fgsim_status=0
  wait "$fgsim_pid" || fgsim_status=$?
  fgsim_pid=
  [[ $fgsim_status -ne 0 ]] && status=$fgsim_status
fi
exit $status
