# How the report fares while the namespace changes under it: figures, not a
# pass or a fail. A dump that the kernel marks interrupted is made again, at
# most 32 times in all; a loop that changes the namespace fast enough can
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
    trap "kill $churn_pid; wait $churn_pid" EXIT
    until_true 10 quietly eval "$2"
}
quietly() { "$@" >/dev/null 2>&1; }

# 200 links with 10 addresses each while another link's address comes and
# goes: how many runs show all 2000 of them.
address_churn() {
    ip link set lo up
    for i in $(seq 200); do
        echo "link add l$i type ifb"
        for j in $(seq 10); do echo "addr add 10.$i.$j.1/24 dev l$i"; done
    done >/run/batch
    ip -batch /run/batch
    ip link add churn type ifb
    churner 'ip addr add 172.16.0.1/24 dev churn; ip addr del 172.16.0.1/24 dev churn' \
        'ip addr show dev churn | grep -q 172.16'
    local complete=0 count short=""
    for run in $(seq $RUNS); do
        count=$(report | awk '/^l[0-9]+ / { on = 1; next } /^[^ ]/ { on = 0 } on && /^   10\./' | wc -l)
        if [ "$count" = 2000 ]; then complete=$((complete + 1)); else short+=" $count"; fi
    done
    echo "address dumps beside an address that comes and goes: $RUNS runs, $complete with all 2000 addresses${short:+; the others had$short}"
}
# 100 links while a veth pair comes and goes: how many runs print a report,
# and how many the line of a link dump interrupted at every attempt.
link_churn() {
    for i in $(seq 100); do echo "link add k$i type ifb"; done >/run/batch
    ip -batch /run/batch
    churner 'ip link add cv type veth peer name cw; ip link del cv' 'ip link show cv'
    local reports=0 interrupted=0 other=0
    for run in $(seq $RUNS); do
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
isolated "$(declare -f); address_churn"
isolated "$(declare -f); link_churn"
