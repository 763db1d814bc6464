#!/usr/bin/env bash
# The tests: set up and build, then run the whole suite (unit tests, and integration tests that load
# the freshly built TORVIK.vst3 through a VST3 host), then the state and preset fuzzers for a bounded
# time. Fails when any test fails or a fuzzer finds anything.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TRV_BUILD_DIR:-$root/build}"

"$root/tools/setup.sh" "$build" clang libclang-rt-14-dev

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

# The readers of state blocks and preset text, fuzzed with libFuzzer (a clang build of its own).
"$root/tools/run-fuzzers.sh" "$build-fuzz" "${TRV_FUZZ_SECONDS:-30}"
