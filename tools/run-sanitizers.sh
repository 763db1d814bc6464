#!/usr/bin/env bash
# Builds the tests with a sanitizer and runs the suites chosen for it; fails on any report.
#
#   tools/run-sanitizers.sh address|thread [build-dir]
#
# address (ASan + UBSan): the whole suite, integration tests through the built bundle included.
#   LeakSanitizer's tracer crashes at the exit of the state suite, which loads the bundle many times
#   in one process, so that suite runs without leak detection.
# thread (TSan): the code where our own threads meet: the telemetry FIFO and the processor's latency
#   update, the editor with audio running, the library store and its cross-process lock, and the
#   soak of the processor (audio, automation and state threads at once). Suites that host the
#   bundle are left to ASan: there the framework's VST3 client runs a message thread of its own
#   beside the host's, and TSan reports the framework's own unsynchronised fields (AudioProcessor's
#   latency, the edit controller's change flags).
# Built at -O1, which compiles much faster than -O3 and still inlines what the engine relies on.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kind="${1:?usage: $0 address|thread [build-dir]}"
build="${2:-$root/build-$kind}"
jobs="${TRV_JOBS:-$(nproc)}"

case "$kind" in
address | thread) ;;
*)
    echo "usage: $0 address|thread [build-dir]" >&2
    exit 2
    ;;
esac

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" \
    -DTRV_SANITIZER="$kind"

# Editor tests open real windows.
display=()
if [ -z "${DISPLAY:-}" ]; then
    display=(xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp")
fi

if [ "$kind" = address ]; then
    cmake --build "$build" -j "$jobs"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ASAN_OPTIONS="detect_leaks=1" "${display[@]}" \
        ctest --test-dir "$build" --output-on-failure -j "$jobs" -E '^trv_state_tests$'
    ASAN_OPTIONS="detect_leaks=0" "${display[@]}" \
        ctest --test-dir "$build" --output-on-failure -R '^trv_state_tests$'
else
    cmake --build "$build" -j "$jobs" \
        --target trv_engine_tests trv_editor_tests trv_library_tests trv_library_saver trv-host
    export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
    "$build/tests/engine/trv_engine_tests" --gtest_filter='Telemetry*:Processor*'
    "${display[@]}" "$build/tests/editor/trv_editor_tests"
    "$build/tests/library/trv_library_tests"
    "$build/tools/trv-host" soak "$build/plugin/TORVIK_artefacts/Release/VST3/TORVIK.vst3" \
        --only processor --seconds 0.5 >/dev/null
fi
