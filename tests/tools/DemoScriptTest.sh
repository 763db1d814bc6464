#!/usr/bin/env bash
# Runs tools/demo.sh end to end against the freshly built bundle, installed into a temporary home folder
# so that the user's own ~/.vst3 is never touched.
#   DemoScriptTest.sh <source-dir> <build-dir> <TORVIK.vst3>
set -euo pipefail
source_dir="$1"
build_dir="$2"
bundle="$(cd "$3" && pwd)"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home/.vst3"
ln -s "$bundle" "$scratch/home/.vst3/TORVIK.vst3"

out="$scratch/demo output"
listing="$(HOME="$scratch/home" bash "$source_dir/tools/demo.sh" "$build_dir" "$out")"
printf '%s\n' "$listing"

for file in input.wav output.wav demo.png; do
    grep -qF "$out/$file" <<<"$listing" || { echo "FAIL: $file not listed" >&2; exit 1; }
    [ -s "$out/$file" ] || { echo "FAIL: $file missing or empty" >&2; exit 1; }
done
[ "$(head -c 4 "$out/input.wav")" = "RIFF" ] || { echo "FAIL: input.wav is not a WAV file" >&2; exit 1; }
[ "$(head -c 4 "$out/demo.png" | tail -c 3)" = "PNG" ] || { echo "FAIL: demo.png is not a PNG file" >&2; exit 1; }

# Without an installed plug-in the script stops with a clear message instead of writing anything.
if HOME="$scratch/empty" bash "$source_dir/tools/demo.sh" "$build_dir" "$scratch/none" 2>"$scratch/err"; then
    echo "FAIL: demo.sh succeeded without an installed plug-in" >&2
    exit 1
fi
grep -q "is not installed" "$scratch/err" || { echo "FAIL: unexpected message: $(cat "$scratch/err")" >&2; exit 1; }
[ ! -e "$scratch/none" ] || { echo "FAIL: demo.sh wrote output without a plug-in" >&2; exit 1; }
echo "demo.sh: OK"
