#!/usr/bin/env bash
# Pictures of the running editor with the demo playing through the plug-in: the four layouts
# (normal and advanced, each with and without the help strip) in both skins and both languages at
# 840 and 1680 px, and the full-screen view, each taken from the screen by trv-host's editor command.
#
#   tools/editor-pictures.sh <build-dir> <out-dir> [plugin.vst3]
#
# Uses DISPLAY when it is set, else trv-host starts a private Xvfb.
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: tools/editor-pictures.sh <build-dir> <out-dir> [plugin.vst3]" >&2
    exit 2
fi
build="$1"
out="$2"
plugin="${3:-$build/plugin/TORVIK_artefacts/Release/VST3/TORVIK.vst3}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

# The demo's "Drums / Punch" setting, as tools/demo.sh plays it.
sets=()
for setting in threshold=-22 makeup=2 ratio=4 attack=30 release=100 knee=3 mix=90 hp=70 rms=10 drive=18; do
    sets+=(--set "$setting")
done
"$build/tools/trv-demo-signal" "$out/input.wav" --seconds 8 --rate 48000 >/dev/null

advanced="465.5,11" # the Advanced button, in panel units
for skin in dark light; do
    for lang in en es; do
        for width in 840 1680; do
            for help in 1 0; do
                name="$skin-$lang-$width"
                [ "$help" = 1 ] && name="$name-help"
                "$build/tools/trv-host" editor "$plugin" --in "$out/input.wav" --seconds 6 "${sets[@]}" \
                    --setting width="$width" --setting lightSkin="$([ $skin = light ] && echo 1 || echo 0)" \
                    --setting spanish="$([ $lang = es ] && echo 1 || echo 0)" --setting showHelp="$help" \
                    --shot 3:"$out/normal-$name.png" --click 3.2:"$advanced" \
                    --shot 5.8:"$out/advanced-$name.png" >"$out/report-$name.json"
            done
        done
    done
done

# Full screen: a double-click on the meter, in the advanced layout, dark skin.
"$build/tools/trv-host" editor "$plugin" --in "$out/input.wav" --seconds 6 "${sets[@]}" --setting width=840 \
    --click 1.5:"$advanced" --double-click 2.5:117,92 --screen-shot 5.8:"$out/fullscreen-dark-en.png" \
    >"$out/report-fullscreen.json"
ls "$out"/*.png
