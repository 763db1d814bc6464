#!/usr/bin/env bash
# Cross-builds TORVIK for 64-bit Windows with MinGW-w64 on Debian: the VST3 bundle
# (TORVIK.vst3/Contents/x86_64-win/TORVIK.vst3), the Standalone, the host tool trv-host.exe and the
# test suites, all statically linked. Installs what it needs with apt-get (the cross compilers, Wine
# to run the results, the MinGW zlib) and builds the static libraries the framework expects from the
# system (libpng, libjpeg-turbo, GoogleTest; Google Benchmark with --bench) from Debian's source
# packages. Safe to run again: it reuses the libraries and the build.
#
#   tools/build-windows.sh [build-dir] [--bench]      default build-dir: build-windows/
#   (TRV_JOBS limits the parallel jobs; default: all cores)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-windows"
bench=OFF
for arg in "$@"; do
    case "$arg" in
    --bench) bench=ON ;;
    -*)
        echo "usage: tools/build-windows.sh [build-dir] [--bench]" >&2
        exit 2
        ;;
    *) build="$(mkdir -p "$arg" && cd "$arg" && pwd)" ;;
    esac
done
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
deps="$build/deps"
prefix="$deps/prefix"
jobs="${TRV_JOBS:-$(nproc)}"

packages=(
    build-essential cmake ninja-build dpkg-dev xz-utils juce-modules-source libgtest-dev libxsimd-dev
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev libz-mingw-w64-dev
    wine wine64 xvfb xauth
)
bash "$root/tools/install-packages.sh" "${packages[@]}"

# Source packages need deb-src entries. They are derived from the enabled entries of Debian's own
# archive (those signed with Debian's archive key, or one-line entries of a debian or
# debian-security archive), so no archive address is written here.
add_source_entries() {
    local stanzas=/etc/apt/sources.list.d/trv-debian-sources.sources
    local lines=/etc/apt/sources.list.d/trv-debian-sources.list
    if [ -e "$stanzas" ] || [ -e "$lines" ]; then
        apt-get update -qq # written before: only the package lists are missing
        return 0
    fi
    local file entries="" one_line=""
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] || continue
        entries+="$(awk -v RS= -v ORS='\n\n' \
            '/Signed-By: *\/usr\/share\/keyrings\/debian-archive-keyring\.gpg/ && /(^|\n)Types:[^\n]*deb( |$|\n)/ {
                 sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file")"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$file" ] || continue
        one_line+="$(sed -n -E 's,^deb[[:space:]]+((\[[^]]*\][[:space:]]+)?[a-z]+://[^[:space:]]*/debian(-security)?/?[[:space:]].*),deb-src \1,p' "$file")"$'\n'
    done
    if [ -n "$entries" ]; then
        printf '%s\n' "$entries" >"$stanzas"
    elif [ -n "${one_line//[[:space:]]/}" ]; then
        printf '%s\n' "$one_line" >"$lines"
    else
        echo "build-windows.sh: no Debian archive entry to derive source entries from" >&2
        exit 1
    fi
    apt-get update -qq
}

# Unpacks a Debian source package (with Debian's patches applied) into deps/src/<name>. Each version
# the archive lists is tried, newest first, since a mirror may carry only some of them. apt checks
# every downloaded file against the hashes of the archive's signed index; the maintainer's own
# signature on the .dsc cannot be checked without the maintainers' keyring, hence --no-check.
fetch_source() {
    local name="$1"
    local dir="$deps/src/$name"
    [ -d "$dir" ] && return 0
    apt-cache showsrc "$name" 2>/dev/null | grep -q '^Version:' || add_source_entries
    local download="$deps/src/download-$name" version
    for version in $(apt-cache showsrc "$name" | sed -n 's/^Version: //p' | sort -r -V); do
        rm -rf "$download"
        mkdir -p "$download"
        if (cd "$download" && apt-get source -qq --download-only "$name=$version" >/dev/null 2>&1 &&
            dpkg-source -x --no-check ./*.dsc "$dir" >/dev/null); then
            rm -rf "$download" "$deps/src/${name}_"*
            return 0
        fi
    done
    rm -rf "$download"
    echo "build-windows.sh: could not fetch the source package $name" >&2
    exit 1
}

# Builds and installs one CMake project statically for MinGW into the prefix.
build_static() {
    local name="$1" source="$2"
    shift 2
    cmake -S "$source" -B "$deps/build/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
        "$@" >/dev/null
    cmake --build "$deps/build/$name" -j "$jobs" >/dev/null
    cmake --install "$deps/build/$name" >/dev/null
}

mkdir -p "$deps/src" "$prefix"
if [ ! -e "$prefix/lib/libpng16.a" ]; then
    echo "Building libpng for MinGW"
    fetch_source libpng1.6
    build_static libpng "$deps/src/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF
fi
if [ ! -e "$prefix/include/libjpeg-turbo/jpegint.h" ]; then
    echo "Building libjpeg-turbo for MinGW"
    # Without nasm the SIMD paths cannot be assembled; the framework decodes few JPEGs anyway.
    fetch_source libjpeg-turbo
    build_static libjpeg "$deps/src/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
        -DWITH_TURBOJPEG=OFF
    # The headers move into a folder of their own behind cmake/mingw/jpeglib.h, which declares the
    # `boolean` the framework needs on Windows. The framework also reads the library's private
    # structures (JPEG_INTERNALS), so jpegint.h goes beside jpeglib.h.
    mkdir -p "$prefix/include/libjpeg-turbo"
    for header in jpeglib.h jconfig.h jmorecfg.h jerror.h; do
        mv "$prefix/include/$header" "$prefix/include/libjpeg-turbo/"
    done
    cp "$deps/src/libjpeg-turbo/jpegint.h" "$prefix/include/libjpeg-turbo/"
    cp "$root/cmake/mingw/jpeglib.h" "$prefix/include/jpeglib.h"
fi
if [ ! -e "$prefix/lib/libgtest.a" ]; then
    echo "Building GoogleTest for MinGW"
    build_static googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
fi
if [ "$bench" = ON ] && [ ! -e "$prefix/lib/libbenchmark.a" ]; then
    echo "Building Google Benchmark for MinGW"
    fetch_source benchmark
    build_static benchmark "$deps/src/benchmark" -DBENCHMARK_ENABLE_TESTING=OFF \
        -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF \
        -DGIT_VERSION=0.0.0 # no git tags in the source package: the project's own version
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DTRV_WINDOWS_DEPS="$prefix" -DTRV_BUILD_BENCH="$bench" ${TRV_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"

echo "VST3:       $build/plugin/TORVIK_artefacts/Release/VST3/TORVIK.vst3"
echo "Standalone: $build/plugin/TORVIK_artefacts/Release/Standalone/TORVIK.exe"
echo "Host tool:  $build/tools/trv-host.exe"
