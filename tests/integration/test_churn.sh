# The report run again and again while links, addresses and named namespaces
# come and go: every run must print a well-formed report or exactly the line
# of an interrupted link dump, exit with status 0 and write nothing to
# standard error. How many runs there are, and how many of them the churn
# interrupts, depends on the machine: those figures are printed, not checked.
# Bounded by CHURN_SECONDS (default 5) and CHURN_RUNS (400).
source "$(dirname "$0")/lib.sh"

export CHURN_SECONDS=${CHURN_SECONDS:-5} CHURN_RUNS=${CHURN_RUNS:-400}
export FIGURES="$scratch/figures"


churn_links() {
    local i=0
    trap exit TERM
    while :; do
        i=$((i + 1))
        ip link add c$i type ifb && ip addr add 10.$((i % 200)).0.1/24 dev c$i
        [ $i -le 5 ] || ip link del c$((i - 5))
    done >/dev/null 2>&1
}
churn_addresses() {
    trap exit TERM
    while :; do
        for j in 1 2 3 4 5 6; do ip addr add 172.16.0.$j/24 dev keep; done
        ip addr flush dev keep
    done >/dev/null 2>&1
}
churn_namespaces() {
    local i=0
    trap exit TERM
    while :; do
        i=$((i + 1))
        ip netns add n$i && ip link add v$i type veth peer name p$i netns n$i
        [ $i -le 3 ] || ip netns del n$((i - 3))
    done >/dev/null 2>&1
}
# Runs the report while the three churn loops run; prints each run that was
# neither, and puts a count of what the runs printed in FIGURES.
under_churn() {
    ip link set lo up
    ip link add keep type ifb
    ip link set keep up
    churn_links &
    churn_addresses &
    churn_namespaces &
    local churners
    churners=$(jobs -p | tr "\n" " ")
    at_exit "kill $churners; wait $churners || true"
    local runs=0 reports=0 interrupted=0 other=0 status end=$((SECONDS + CHURN_SECONDS))
    while [ $SECONDS -lt "$end" ] && [ "$runs" -lt "$CHURN_RUNS" ]; do
        runs=$((runs + 1))
        status=0
        report >/run/out 2>/run/err || status=$?
        if [ $status -ne 0 ] || [ -s /run/err ]; then
            other=$((other + 1))
            echo "run $runs: exit status $status"
            cat /run/err
        elif [ "$(cat /run/out)" = "Error listing links: results may be incomplete or inconsistent" ] &&
             [ "$(wc -l </run/out)" -eq 1 ]; then
            interrupted=$((interrupted + 1))
        elif well_formed /run/out; then
            reports=$((reports + 1))
        else
            other=$((other + 1))
            echo "run $runs: malformed output:"
            head -n 40 /run/out
        fi
    done
    echo "runs: $runs, well-formed reports: $reports, interrupted link dumps: $interrupted, other: $other" >"$FIGURES"
    [ $other -eq 0 ] && echo "every run a well-formed report or the interrupted-dump line"
}
expect "under churn, every run a well-formed report or the interrupted-dump line" \
    $'every run a well-formed report or the interrupted-dump line\n' under_churn
[ ! -s "$FIGURES" ] || cat "$FIGURES"

finish
