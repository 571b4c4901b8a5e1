#!/usr/bin/env bash
# Starts the tool under a virtual X display, waits for its window, takes a picture of the
# screen and closes the window the way a user would (so its closing handlers run).
# Usage: scripts/screenshot.sh [output.png] [build-dir]   (default: <build-dir>/screenshot.png)
# Uses the system Python, which has python3-xlib (a Python of its own on PATH may not).
set -euo pipefail
out="${1:-}"
build="${2:-build}"
out="${out:-$build/screenshot.png}"
exe="$(cd "$build/bin" && pwd)/QuarnPortalTester"
out="$(realpath -m "$out")"

if [ -z "${INSIDE_XVFB:-}" ]; then
  export INSIDE_XVFB=1
  exec xvfb-run -a -s '-screen 0 1280x800x24 -noreset' "$0" "$out" "$build"
fi

if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --disable-background-networking}"

"$exe" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

win=""
for _ in $(seq 1 150); do
  win="$(xdotool search --name '^Quarn Portal Tester' 2>/dev/null | head -n1 || true)"
  [ -n "$win" ] && break
  sleep 0.2
done
if [ -z "$win" ]; then
  echo "The window did not appear." >&2
  exit 1
fi
# Give the window time to paint its first frame.
sleep 2
import -window root "$out"
echo "Wrote $out"

/usr/bin/python3 - "$win" <<'PY'
import sys
from Xlib import X, display, protocol
d = display.Display()
w = d.create_resource_object('window', int(sys.argv[1]))
protocols = d.intern_atom('WM_PROTOCOLS')
delete = d.intern_atom('WM_DELETE_WINDOW')
event = protocol.event.ClientMessage(window=w, client_type=protocols,
                                     data=(32, [delete, X.CurrentTime, 0, 0, 0]))
w.send_event(event, event_mask=X.NoEventMask)
d.flush()
PY

for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "The window did not close." >&2
  exit 1
fi
trap - EXIT
wait "$pid"
