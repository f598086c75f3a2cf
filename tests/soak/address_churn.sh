#!/usr/bin/env bash
# Measures the report under address churn: 300 links with 10 IPv4 addresses
# each, and WRITERS (default 8) loops adding and deleting addresses on one
# other link. Prints, for each of RUNS (default 20) runs, its time and how
# many of the 300 untouched links came out without their 10 address lines,
# then the totals, next to the time of a run without churn. A measurement,
# not a test: it prints figures and always exits 0 once it has run. The
# writers and the report share the CPUs; on a machine with many, pin them to
# two as a small node would have them:
#
#   taskset -c 0,1 bash tests/soak/address_churn.sh build/lslink [RUNS] [WRITERS]
source "$(dirname "$0")/lib.sh" "$1"
export RUNS=${2:-20} WRITERS=${3:-8}

isolated '
ip link set lo up
for i in $(seq 300); do
    echo "link add l$i type ifb"
    for j in $(seq 10); do echo "addr add 10.$((i / 250)).$((i % 250)).$j/24 dev l$i"; done
done >/run/batch
ip -batch /run/batch
ip link add churn type ifb

# one_run: prints the seconds a run took and how many of l1..l300 lack
# their lines (a link with some but not all of them counts as lacking).
one_run() {
    local start end
    start=$(date +%s%N)
    env -i PATH="$PATH" "$LSLINK" >/run/out
    end=$(date +%s%N)
    local lacking
    lacking=$(awk "/^l[0-9]+ / { if (name != \"\") n += (count != 10); name = \$1; count = 0; next }
                   /^[^ ]/ { if (name != \"\") n += (count != 10); name = \"\"; next }
                   name != \"\" && /^   10\\./ { count++ }
                   END { if (name != \"\") n += (count != 10); print n + 0 }" /run/out)
    [ "$(grep -c "^l[0-9]* " /run/out)" = 300 ] || lacking="$lacking (and $(grep -c "^l[0-9]* " /run/out) of 300 links listed)"
    echo "$(( (end - start) / 1000000 )) $lacking"
}

echo "without churn: $(one_run | cut -d" " -f1) ms"
writers=""
for k in $(seq $WRITERS); do
    (while :; do
        ip addr add 172.16.$k.1/32 dev churn
        ip addr del 172.16.$k.1/32 dev churn
    done) >/dev/null 2>&1 &
    writers="$writers $!"
done
trap "kill $writers" EXIT
sleep 1
total=0 runs_lacking=0 times=""
for run in $(seq $RUNS); do
    read -r ms lacking rest < <(one_run)
    echo "run $run: $ms ms, $lacking of 300 stable links without their addresses${rest:+ $rest}"
    total=$((total + lacking))
    [ "$lacking" = 0 ] || runs_lacking=$((runs_lacking + 1))
    times="$times $ms"
done
sorted=$(tr " " "\n" <<<"$times" | grep . | sort -n)
echo "with $WRITERS writers, $RUNS runs: $total links without their addresses in all, in $runs_lacking runs;" \
     "time min $(head -n 1 <<<"$sorted") ms, median $(sed -n "$(( (RUNS + 1) / 2 ))p" <<<"$sorted") ms, max $(tail -n 1 <<<"$sorted") ms"
'
