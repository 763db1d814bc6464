#!/bin/sh
# Builds the libFuzzer targets with clang in the given build folder and runs each one for a bounded
# time. Fails on a crash, a hang, a memory error or a failed check inside a target (a non-finite or
# out-of-range value, or a rejected input that changed something). A single input that runs longer
# than 25 s counts as a hang.
#
#   tools/run-fuzzers.sh <build-dir> [seconds-per-fuzzer]
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 <build-dir> [seconds-per-fuzzer]" >&2
    exit 2
fi

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$1
seconds=${2:-30}

cmake -S "$source_dir" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTRV_BUILD_FUZZERS=ON -DTRV_BUILD_TESTS=OFF
cmake --build "$build_dir" --target trv_fuzz_state trv_fuzz_preset

build_dir=$(cd "$build_dir" && pwd)
artifacts="$build_dir/fuzz-artifacts"
mkdir -p "$artifacts"

run() {
    name=$1
    seeds=$2
    corpus="$build_dir/fuzz-corpus/$name"
    mkdir -p "$corpus"
    echo "== $name: $seconds s"
    # New inputs go to the build folder's corpus; the seeds in the source tree stay untouched.
    "$build_dir/tests/fuzz/$name" \
        -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -max_len=16384 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
        "$corpus" "$source_dir/tests/fuzz/corpus/$seeds"
}

run trv_fuzz_state state
run trv_fuzz_preset preset
echo "fuzzers finished without findings"
