#!/usr/bin/env bash
# Runs one command as on a fresh machine of this project's kind: the packages that such a
# machine does not have are hidden in a private mount namespace (nothing on the machine
# changes). Needs root. Today that is libgtest-dev; Debian's googletest source package
# (/usr/src/googletest) is there on a fresh machine and stays visible.
# Usage: .ci/fresh-machine.sh 'COMMAND'
set -u
[ $# = 1 ] || { echo "usage: $0 'COMMAND'" >&2; exit 2; }
# shellcheck disable=SC2016 # the inner shell expands it
exec unshare --mount --propagation private bash -c '
  for d in /usr/include/gtest /usr/include/gmock /usr/lib/x86_64-linux-gnu/cmake/GTest; do
    [ -d "$d" ] && mount -t tmpfs tmpfs "$d"
  done
  for f in /usr/lib/x86_64-linux-gnu/libgtest.a /usr/lib/x86_64-linux-gnu/libgtest_main.a \
           /usr/lib/x86_64-linux-gnu/libgmock.a /usr/lib/x86_64-linux-gnu/libgmock_main.a; do
    [ -e "$f" ] && mount --bind /dev/null "$f"
  done
  exec bash -c "$1"' fresh-machine "$1"
