#!/usr/bin/env bash
# The main job: set up and build, install TORVIK.vst3 into ~/.vst3 and TORVIK.lv2 into ~/.lv2, then
# run it through our own VST3 host on the built-in demo (a drums-and-bass groove, rendered and charted
# into demo-out/).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TRV_BUILD_DIR:-$root/build}"

"$root/tools/setup.sh" "$build"

bundle="$build/plugin/TORVIK_artefacts/Release/VST3/TORVIK.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/TORVIK.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/TORVIK.vst3"

lv2_bundle="$build/plugin/TORVIK_artefacts/Release/LV2/TORVIK.lv2"
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/TORVIK.lv2"
cp -r "$lv2_bundle" "$HOME/.lv2/"
echo "Installed $HOME/.lv2/TORVIK.lv2"

echo "What a VST3 host sees:"
"$build/tools/trv-host" info "$HOME/.vst3/TORVIK.vst3"
echo "What an LV2 host sees:"
"$build/tools/trv-host" info "$HOME/.lv2/TORVIK.lv2"

"$root/tools/demo.sh" "$build" "${TRV_DEMO_DIR:-$root/demo-out}"
