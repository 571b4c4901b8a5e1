#!/usr/bin/env bash
# Starts the tool from a build directory.
set -euo pipefail
build="${1:-build}"
exe="$build/bin/QuarnPortalTester"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running under xvfb-run (nothing will be visible)." >&2
  exec xvfb-run -a -s '-screen 0 1280x800x24' "$exe"
fi
exec "$exe"
