#!/usr/bin/env bash
# The demo: synthesises eight seconds of drums and bass, renders them through the installed
# ~/.vst3/TORVIK.vst3 with a punchy drum-bus setting, and charts the input level, the output level and
# the gain reduction over time.
#
#   tools/demo.sh <build-dir> <out-dir>     writes input.wav, output.wav and demo.png into <out-dir>
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: tools/demo.sh <build-dir> <out-dir>" >&2
    exit 2
fi
build="$1"
out="$2"
plugin="$HOME/.vst3/TORVIK.vst3"

for tool in trv-demo-signal trv-host trv-demo-plot; do
    if [ ! -x "$build/tools/$tool" ]; then
        echo "demo.sh: $build/tools/$tool is missing: build first (tools/setup.sh $build)" >&2
        exit 1
    fi
done
if [ ! -d "$plugin" ]; then
    echo "demo.sh: $plugin is not installed: run tools/main-job.sh first" >&2
    exit 1
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"

# "Drums / Punch": values in each parameter's own units (dB, ratio, ms, %, Hz).
settings=(threshold=-22 makeup=2 ratio=4 attack=30 release=100 knee=3 mix=90 hp=70 rms=10 drive=18)
set_args=()
for setting in "${settings[@]}"; do
    set_args+=(--set "$setting")
done

"$build/tools/trv-demo-signal" "$out/input.wav" --seconds 8 --rate 48000 >/dev/null
report="$("$build/tools/trv-host" render "$plugin" --in "$out/input.wav" --out "$out/output.wav" \
    "${set_args[@]}" --rate 48000 --block 512)"

# The output is late by the latency the plug-in reports; the chart lines it up with the input.
latency="$(printf '%s\n' "$report" | sed -n 's/.*"latency"[[:space:]]*:[[:space:]]*\([0-9][0-9]*\).*/\1/p' | head -n 1)"
if [ -z "$latency" ]; then
    echo "demo.sh: trv-host reported no latency:" >&2
    printf '%s\n' "$report" >&2
    exit 1
fi

"$build/tools/trv-demo-plot" "$out/input.wav" "$out/output.wav" "$out/demo.png" --latency "$latency" --makeup 2 \
    --title "TORVIK on a drum-and-bass groove" \
    --subtitle "Drums / Punch: threshold -22 dB, ratio 4:1, attack 30 ms, release 100 ms, knee 3 dB, makeup +2 dB, mix 90 %, SC high-pass 70 Hz, RMS 10 %, colour 18 % (latency $latency samples)" \
    >/dev/null

echo "input:  $out/input.wav"
echo "output: $out/output.wav"
echo "chart:  $out/demo.png"
