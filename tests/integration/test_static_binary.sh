# The release binary is one file: it runs in an empty root that holds
# nothing but itself and /proc.
source "$(dirname "$0")/lib.sh"
if ! readelf -l "$LSLINK" 2>/dev/null | grep -q . || readelf -l "$LSLINK" | grep -q INTERP; then
    echo "skipped: this build of lslink is linked dynamically"
    exit 77
fi

empty_root() {
    ip link add e0 address 52:54:00:12:34:56 type ifb
    ip addr add 10.0.0.1/24 dev e0
    mkdir /run/root /run/root/proc
    cp "$LSLINK" /run/root/lslink
    mount --bind /proc /run/root/proc
    env -i "$(command -v chroot)" /run/root /lslink
}
expect "runs in an empty root" \
    $'lo   65536 DOWN\n\ne0  52:54:00:12:34:56 1500 DOWN\n   10.0.0.1/24\n\n' empty_root

finish
