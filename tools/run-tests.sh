#!/usr/bin/env bash
# The tests: set up and build, then run the whole suite (unit tests, and integration tests that load
# the freshly built TORVIK.vst3 through a VST3 host). Fails when any test fails.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TRV_BUILD_DIR:-$root/build}"

"$root/tools/setup.sh" "$build"

# Editor tests open real windows: give them a virtual display when there is none.
if [ -z "${DISPLAY:-}" ]; then
    display=":$((90 + RANDOM % 9))"
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
    export DISPLAY="$display"
    sleep 1
fi

ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
