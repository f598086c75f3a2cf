# Shared by the soak scripts, sourced with the path of the lslink binary:
# sets LSLINK, and gives isolated, which runs a script in a network and mount
# namespace of its own with a fresh tmpfs on /run, so that nothing it makes
# touches the machine's own.
set -euo pipefail
LSLINK=$(realpath "$1")
export LSLINK
unshare --net true 2>/dev/null || { echo "skipped: no privilege to create network namespaces"; exit 77; }
# isolated SCRIPT: the script, in place of this process.
isolated() {
    exec unshare --net --mount --propagation private bash -euc "mount -t tmpfs tmpfs /run
$1"
}
