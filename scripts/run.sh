#!/usr/bin/env bash
# Starts the tool from a build directory, with the demo service when nothing serves the
# default address yet, and with the sample schema on the very first start.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
bin="$build/bin"
exe="$bin/QuarnPortalTester"
settings="$bin/QuarnPortalTester.boot"
demo_port=1024

# First start: point the tool at the sample request schema. An existing settings file is the
# user's and is never touched.
if [ ! -e "$settings" ]; then
  printf '[SETUP]\r\nSchemaFile=%s\r\n' "$root/examples/OrderRequest.xsd" > "$settings"
  echo "Wrote $settings naming the sample schema examples/OrderRequest.xsd"
fi

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$demo_port") 2>/dev/null; }

demo_pid=""
stop_demo() {
  if [ -n "$demo_pid" ]; then
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
}
trap stop_demo EXIT INT TERM

if listening; then
  echo "Something already serves 127.0.0.1:$demo_port; not starting the demo service."
else
  "$bin/quarn_demo_service" --port "$demo_port" &
  demo_pid=$!
  for _ in $(seq 1 50); do listening && break; sleep 0.1; done
fi

run_tool() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found: running under xvfb-run (nothing will be visible)." >&2
    xvfb-run -a -s '-screen 0 1280x800x24 -noreset' "$exe"
  else
    "$exe"
  fi
}
run_tool
