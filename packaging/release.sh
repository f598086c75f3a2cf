#!/usr/bin/env bash
# Builds a release from the committed tree (HEAD), not the working tree:
# fully static, stripped binaries for x86-64 and arm64, the Debian package,
# and SHA256SUMS over them, all in one folder.
#   packaging/release.sh [OUTDIR]      (default: release/lslink-VERSION)
# Needs g++, cmake, g++-aarch64-linux-gnu, and for the package dpkg-dev.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(lslink VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
out=$(realpath -m "${1:-$root/release/lslink-$version}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)

git -C "$root" archive --format=tar --prefix=src/ HEAD | tar -x -C "$work"
mkdir -p "$out"
rm -f "$out"/lslink-* "$out"/*.deb "$out/SHA256SUMS"

# binary ARCH STRIP [CMAKE-OPTION...]: a static binary for ARCH, stripped
# with STRIP.
binary() {
    local arch=$1 strip=$2
    shift 2
    cmake -S "$work/src" -B "$work/build-$arch" -DCMAKE_BUILD_TYPE=Release -DLSLINK_TESTS=OFF \
        -DLSLINK_FULLY_STATIC=ON -DLSLINK_WERROR=ON "$@" >/dev/null
    cmake --build "$work/build-$arch" -j "$jobs" --target lslink >/dev/null
    "$strip" -o "$out/lslink-$version-$arch-linux" "$work/build-$arch/lslink"
}
binary x86_64 strip
binary aarch64 aarch64-linux-gnu-strip -DCMAKE_TOOLCHAIN_FILE="$work/src/cmake/aarch64-linux-gnu.cmake"

cmake -S "$work/src" -B "$work/build-deb" -DCMAKE_BUILD_TYPE=Release -DLSLINK_TESTS=OFF \
    -DLSLINK_FULLY_STATIC=OFF -DLSLINK_WERROR=ON >/dev/null
cmake --build "$work/build-deb" -j "$jobs" >/dev/null
(cd "$work/build-deb" && cpack >/dev/null)
cp "$work"/build-deb/lslink_*.deb "$out/"

(cd "$out" && sha256sum lslink-* ./*.deb | sed 's| \./| |' >SHA256SUMS)
echo "release $version in $out:"
(cd "$out" && ls -l && cat SHA256SUMS)
