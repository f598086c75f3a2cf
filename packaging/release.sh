#!/usr/bin/env bash
# Builds a release of the commit at HEAD: fully static, stripped binaries for
# x86-64, arm64 and s390x, the Debian package, and SHA256SUMS over them, all
# in one folder.
#   packaging/release.sh [--allow-dirty] [OUTDIR]   (default: release/lslink-VERSION)
# Every input comes from the commit, not from the working tree: the sources,
# the version (project() in HEAD's CMakeLists.txt) and the time stamps
# (SOURCE_DATE_EPOCH, the commit time). So the release of one commit is the
# same, byte for byte, wherever and whenever it is built. A working tree with
# uncommitted changes is refused, since they would not be in the release;
# --allow-dirty builds HEAD all the same.
# The builds are the commit's CMakePresets.json: default, cross-aarch64 and
# cross-s390x without their tests, and deb. Needs g++, cmake (3.21 or later,
# for the presets), g++-aarch64-linux-gnu, g++-s390x-linux-gnu, git, and for
# the package dpkg-dev.
set -euo pipefail
usage() {
    echo "usage: packaging/release.sh [--allow-dirty] [OUTDIR]" >&2
    exit 2
}
allow_dirty=
outdir=
for argument in "$@"; do
    case $argument in
    --allow-dirty) allow_dirty=1 ;;
    -*) usage ;;
    *) [ -z "$outdir" ] || usage; outdir=$argument ;;
    esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
git=(git -C "$root")

commit=$("${git[@]}" rev-parse --verify HEAD)
changes=$("${git[@]}" status --porcelain --untracked-files=no)
if [ -n "$changes" ]; then
    if [ -z "$allow_dirty" ]; then
        echo "release: the working tree differs from HEAD; the release is built from HEAD and would not" >&2
        echo "contain these changes (commit them, or pass --allow-dirty to build HEAD as it is):" >&2
        printf '%s\n' "$changes" >&2
        exit 1
    fi
    echo "release: building HEAD (${commit:0:12}); the uncommitted changes are left out" >&2
fi
version=$("${git[@]}" show "$commit:CMakeLists.txt" |
    sed -n 's/^project(lslink VERSION \([0-9.]*\).*/\1/p')
[ -n "$version" ] || { echo "release: no version in HEAD's CMakeLists.txt" >&2; exit 1; }
SOURCE_DATE_EPOCH=$("${git[@]}" log -1 --format=%ct "$commit")
export SOURCE_DATE_EPOCH
# Modes of the files and directories that the builds and the package's
# staging tree create.
umask 022
export LC_ALL=C TZ=UTC

out=$(realpath -m "${outdir:-$root/release/lslink-$version}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)

"${git[@]}" archive --format=tar --prefix=src/ "$commit" | tar -x -C "$work"
mkdir -p "$out"
rm -f "$out"/lslink-* "$out"/*.deb "$out/SHA256SUMS"

# binary ARCH PRESET STRIP: a static binary for ARCH, built as the commit's
# configure preset PRESET builds it (without its tests), stripped with STRIP.
binary() {
    local arch=$1 preset=$2 strip=$3
    cmake --preset "$preset" -S "$work/src" -B "$work/build-$arch" -DLSLINK_TESTS=OFF >/dev/null
    cmake --build "$work/build-$arch" -j "$jobs" --target lslink >/dev/null
    "$strip" -o "$out/lslink-$version-$arch-linux" "$work/build-$arch/lslink"
}
binary x86_64 default strip
binary aarch64 cross-aarch64 aarch64-linux-gnu-strip
binary s390x cross-s390x s390x-linux-gnu-strip

# The package: CPack's DEB generator takes its time stamps from
# SOURCE_DATE_EPOCH, orders the files by name and makes root their owner;
# the modes are the install's own, fixed in CMakeLists.txt.
cmake --preset deb -S "$work/src" -B "$work/build-deb" >/dev/null
cmake --build "$work/build-deb" -j "$jobs" >/dev/null
(cd "$work/build-deb" && cpack >/dev/null)
cp "$work"/build-deb/lslink_*.deb "$out/"

(cd "$out" && sha256sum lslink-* ./*.deb | sed 's| \./| |' >SHA256SUMS)
echo "release $version of ${commit:0:12} in $out:"
(cd "$out" && ls -l && cat SHA256SUMS)
