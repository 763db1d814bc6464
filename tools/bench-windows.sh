#!/usr/bin/env bash
# The engine's speed in the Windows build, run under Wine (the arithmetic runs natively), beside the
# Linux build on the same machine: the default, compressing and 8x (colour, analog and soft clip)
# settings, each the fastest of several timed passes of trv_engine_work, the two builds taking turns
# so that both see the same load; then the engine bench's own rows for both, medians of repetitions.
# Prints each setting's ns per stereo frame and the Windows/Linux ratio.
#
#   tools/bench-windows.sh [linux-bench-build] [windows-build]   defaults: build-bench/ and build-windows/
#
# Builds what is missing first: the Linux benchmarks (Release, -DTRV_BUILD_BENCH=ON) and the Windows
# build with its benchmarks (tools/build-windows.sh --bench). TRV_ROUNDS sets the turns (default 3).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
linux="${1:-$root/build-bench}"
windows="${2:-$root/build-windows}"
rounds="${TRV_ROUNDS:-3}"
jobs="${TRV_JOBS:-8}"

if [ ! -x "$linux/bench/trv_engine_work" ] || [ ! -x "$linux/bench/trv_engine_bench" ]; then
    cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRV_BUILD_BENCH=ON >/dev/null
    cmake --build "$linux" -j "$jobs" --target trv_engine_work trv_engine_bench
fi
if [ ! -e "$windows/bench/trv_engine_work.exe" ] || [ ! -e "$windows/bench/trv_engine_bench.exe" ]; then
    TRV_JOBS="$jobs" bash "$root/tools/build-windows.sh" "$windows" --bench
fi
linux="$(cd "$linux" && pwd)"
windows="$(cd "$windows" && pwd)"

export WINEPREFIX="$windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
[ -e "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1

# fastest <program...>: the ns per frame of trv_engine_work's fastest pass (it prints it on stderr;
# Wine ends its lines with carriage returns).
fastest() {
    "$@" 2>&1 >/dev/null | tr -d '\r' | sed -n 's/.*fastest of [0-9]* passes \([0-9.]*\) ns per frame/\1/p'
}

ratio() { awk -v w="$1" -v l="$2" 'BEGIN { printf "%.3f", w / l }'; }

echo "trv_engine_work, double samples, 512-sample blocks: fastest of 5 passes, best of $rounds turns"
printf '%-12s %12s %12s %8s\n' setting "Linux ns" "Windows ns" ratio
for setting in default compressing heavy; do
    best_linux="" best_windows=""
    for ((round = 0; round < rounds; ++round)); do
        l="$(fastest "$linux/bench/trv_engine_work" "$setting" double 400 5)"
        w="$(fastest wine "$windows/bench/trv_engine_work.exe" "$setting" double 400 5)"
        if [ -z "$l" ] || [ -z "$w" ]; then
            echo "bench-windows.sh: trv_engine_work $setting gave no timing" >&2
            exit 1
        fi
        best_linux="$(awk -v a="$l" -v b="${best_linux:-$l}" 'BEGIN { print (a < b ? a : b) }')"
        best_windows="$(awk -v a="$w" -v b="${best_windows:-$w}" 'BEGIN { print (a < b ? a : b) }')"
    done
    name="$setting"
    [ "$setting" = heavy ] && name="8x"
    printf '%-12s %12.2f %12.2f %8s\n' "$name" "$best_linux" "$best_windows" "$(ratio "$best_windows" "$best_linux")"
done

# The engine bench's default and 8x rows (and any compressing row it has), medians of 5 repetitions.
rows='default_double|compress.*_double|os8_drive_analog_soft_double'
medians() {
    "$@" --benchmark_filter="$rows" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_min_time=0.3 2>/dev/null | tr -d '\r' |
        awk '/_median/ {
            for (i = 1; i <= NF; ++i)
                if ($i ~ /^ns_per_frame=/) {
                    v = $i
                    sub(/ns_per_frame=/, "", v)
                    scale = v ~ /us$/ ? 1000 : 1
                    sub(/[mun]?s$/, "", v)
                    name = $1
                    sub(/^engine(Double|Float)\//, "", name)
                    sub(/_median$/, "", name)
                    print name, v * scale
                }
        }'
}
echo
echo "trv_engine_bench, ns per frame, medians of 5 repetitions"
printf '%-32s %12s %12s %8s\n' row "Linux ns" "Windows ns" ratio
join <(medians "$linux/bench/trv_engine_bench" | sort) <(medians wine "$windows/bench/trv_engine_bench.exe" | sort) |
    while read -r name l w; do
        printf '%-32s %12.2f %12.2f %8s\n' "$name" "$l" "$w" "$(ratio "$w" "$l")"
    done
