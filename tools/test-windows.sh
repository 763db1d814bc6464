#!/usr/bin/env bash
# Tests the Windows build under Wine, beside the Linux build: the Windows test suites (the editor
# ones under the X display), then what the two builds must share: the
# module's imports (system DLLs only), what a host sees (trv-host info, field by field), renders of
# the demo programme (within 1e-6 for three settings) and saved states (each build loads the other's
# and saves it back equal).
#
#   tools/test-windows.sh [linux-build] [windows-build]     defaults: build/ and build-windows/
#
# Both builds must exist (tools/setup.sh and tools/build-windows.sh). Wine runs in a prefix of its
# own inside the Windows build folder; with TRV_SCREENSHOT_DIR set, the editor tests leave their
# screenshots there.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
linux="$(cd "${1:-$root/build}" && pwd)"
windows="$(cd "${2:-$root/build-windows}" && pwd)"
bundle_dir=plugin/TORVIK_artefacts/Release/VST3/TORVIK.vst3
module="$windows/$bundle_dir/Contents/x86_64-win/TORVIK.vst3"
for needed in "$linux/tools/trv-host" "$linux/tools/trv-compare" "$linux/tools/trv-demo-signal" \
    "$linux/$bundle_dir" "$windows/tools/trv-host.exe" "$module"; do
    if [ ! -e "$needed" ]; then
        echo "test-windows.sh: $needed is missing: build both first" >&2
        exit 1
    fi
done

failures=0
check() { # check <what> <command...>: runs a check, reports it and counts a failure
    local what="$1"
    shift
    if "$@"; then
        echo "PASS  $what"
    else
        echo "FAIL  $what"
        failures=$((failures + 1))
    fi
}

# The editor tests open windows: give them a virtual display when there is none.
if [ -z "${DISPLAY:-}" ]; then
    display=":$((80 + RANDOM % 9))"
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY="$display"
    sleep 1
fi

# A Wine prefix of our own, without the Mono and Gecko installers. Without a window manager Wine
# draws the window frames itself (Managed=N), so title bars exist where Windows has them.
export WINEPREFIX="$windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
if [ ! -e "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
fi
scratch="$(mktemp -d)"
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

echo "== Windows test suites under Wine"
check "Windows test suites" ctest --test-dir "$windows" --output-on-failure -j "${TRV_JOBS:-2}"

echo "== Imports"
# Every DLL the module and the programs import must be one that Windows itself provides (Wine's
# system folder holds the same set); a MinGW runtime DLL would be missing on a user's machine.
system_only() {
    local binary="$1" dll ok=0
    while read -r dll; do
        if [ ! -e "$(find "$WINEPREFIX/drive_c/windows/system32" -maxdepth 1 -iname "$dll" -print -quit)" ]; then
            echo "      $(basename "$binary") imports $dll, which is not a Windows system DLL"
            ok=1
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
    return $ok
}
for binary in "$module" "$windows/plugin/TORVIK_artefacts/Release/Standalone/TORVIK.exe" "$windows/tools/trv-host.exe"; do
    check "$(basename "$binary") imports system DLLs only" system_only "$binary"
done

# Runs one build's host tool inside the scratch folder: trv_host <linux|windows> <arguments...>
trv_host() {
    local build="$1"
    shift
    if [ "$build" = linux ]; then
        (cd "$scratch" && "$linux/tools/trv-host" "$1" "$linux/$bundle_dir" "${@:2}")
    else
        (cd "$scratch" && wine "$windows/tools/trv-host.exe" "$1" "$windows/$bundle_dir" "${@:2}")
    fi
}

echo "== What a host sees"
trv_host linux info >"$scratch/linux-info.json"
trv_host windows info >"$scratch/windows-info.json"
# The module's path is the only field that may differ.
check "trv-host info equal, field by field" \
    "$linux/tools/trv-compare" json "$scratch/linux-info.json" "$scratch/windows-info.json" --ignore file

echo "== Renders of the demo programme"
"$linux/tools/trv-demo-signal" "$scratch/input.wav" --seconds 8 --rate 48000 >/dev/null
render_both() { # render_both <name> <trv-host options...>
    local name="$1"
    shift
    trv_host linux render --in input.wav --out "linux-$name.wav" "$@" >/dev/null &&
        trv_host windows render --in input.wav --out "windows-$name.wav" "$@" >/dev/null &&
        "$linux/tools/trv-compare" audio "$scratch/linux-$name.wav" "$scratch/windows-$name.wav" --tolerance 1e-6 |
        sed 's/^/      /'
    return "${PIPESTATUS[0]}"
}
drum_bus=(--set threshold=-22 --set makeup=2 --set ratio=4 --set attack=30 --set release=100 --set knee=3
    --set mix=90 --set hp=70 --set rms=10 --set drive=18)
check "default settings within 1e-6" render_both default
check "drum bus with colour within 1e-6" render_both drums "${drum_bus[@]}"
check "8x with analog and soft clip within 1e-6" render_both heavy --setting oversampling=3 \
    --set drive=60 --set analog=1 --set clip=2 --set threshold=-18 --set ratio=6

echo "== Saved states"
settings=(--set threshold=-17.5 --set ratio=3 --set attack=12 --set lookahead=4 --set clip=2 --set analog=1
    --setting oversampling=3 --setting width=1024)
state_round_trip() { # state_round_trip <first> <second>
    trv_host "$1" state "${settings[@]}" --state-out "$1-saved.bin" >/dev/null &&
        trv_host "$2" state --state-in "$1-saved.bin" --state-out "$2-resaved.bin" >/dev/null &&
        cmp "$scratch/$1-saved.bin" "$scratch/$2-resaved.bin"
}
check "a Linux state loads in the Windows build and saves back equal" state_round_trip linux windows
check "a Windows state loads in the Linux build and saves back equal" state_round_trip windows linux

if [ "$failures" -gt 0 ]; then
    echo "test-windows.sh: $failures check(s) failed" >&2
    exit 1
fi
echo "test-windows.sh: all checks passed"
