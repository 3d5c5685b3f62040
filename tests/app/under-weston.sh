#!/usr/bin/env bash
# Runs a test on a Wayland display of its own: weston's headless backend (with its desktop
# shell and panel) on a socket of its own in a fresh runtime folder, and a private session
# bus; weston ends with the test, the bus with dbus-run-session.
# Usage: under-weston.sh COMMAND [ARGS...]
set -uo pipefail
runtime=$(mktemp -d "${TMPDIR:-/tmp}/kestrello-wayland.XXXXXX")
chmod 700 "$runtime"
socket=wl-kestrello
weston=""
cleanup() {
  if [[ -n $weston ]]; then
    kill "$weston" 2>/dev/null
    wait "$weston" 2>/dev/null
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT

XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket="$socket" \
  --idle-time=0 --no-config --width=1024 --height=768 >"$runtime/weston.log" 2>&1 &
weston=$!
for _ in $(seq 200); do
  [[ -S $runtime/$socket ]] && break
  kill -0 "$weston" 2>/dev/null || break
  sleep 0.05
done
if [[ ! -S $runtime/$socket ]]; then
  echo "weston did not start:" >&2
  cat "$runtime/weston.log" >&2
  exit 1
fi

unset DISPLAY
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland
# The test's own bus, so no desktop service of the developer's answers it.
dbus-run-session -- "$@"
