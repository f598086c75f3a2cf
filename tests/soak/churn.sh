# How the report fares while links come and go under it: figures, not a
# pass or a fail (tests/soak/address_churn.sh does the same for addresses).
# A dump that the kernel marks interrupted is made again, at most 32 times
# in all; a loop that changes the namespace fast enough can
# interrupt every attempt, and how often it does depends on the speed and the
# load of the machine, so no count here is a test.
#
#   bash tests/soak/churn.sh build/lslink build/tests/ptyrun   (SOAK_RUNS=20)
source "$(dirname "$0")/../integration/lib.sh"
export RUNS=${SOAK_RUNS:-20}

# churner SCRIPT CHECK: runs the script in a loop in the background until
# the end of the run, and returns once CHECK has seen it take effect. The
# loop ends after the command it is in, so nothing outlives the run.
churner() {
    (trap exit TERM; while :; do eval "$1"; done) >/dev/null 2>&1 &
    churn_pid=$!
    at_exit "kill $churn_pid; wait $churn_pid"
    until_true 10 quietly eval "$2"
}
quietly() { "$@" >/dev/null 2>&1; }

# 100 links while a veth pair comes and goes: how many runs print a report,
# and how many the line of a link dump interrupted at every attempt.
link_churn() {
    for i in $(seq 100); do echo "link add k$i type ifb"; done >/run/batch
    ip -batch /run/batch
    churner 'ip link add cv type veth peer name cw; ip link del cv' 'ip link show cv'
    local reports=0 interrupted=0 other=0
    for _ in $(seq "$RUNS"); do
        report >/run/out
        if grep -q '^k100 ' /run/out && ! grep -q '^Error' /run/out; then
            reports=$((reports + 1))
        elif [ "$(cat /run/out)" = "Error listing links: results may be incomplete or inconsistent" ]; then
            interrupted=$((interrupted + 1))
        else
            other=$((other + 1))
            head -n 1 /run/out
        fi
    done
    echo "link dumps beside a veth pair that comes and goes: $RUNS runs, $reports reports, $interrupted interrupted at every attempt, $other other"
}

if [ -n "$sanitized" ]; then
    echo "note: a sanitized build is many times slower, and sees a churn loop as a release build would see one many times faster"
fi
isolated "$(declare -f); link_churn"
