#!/usr/bin/env bash
# Measures the report under address churn: 300 links with 10 IPv4 addresses
# each, and WRITERS (default 8) loops adding and deleting addresses on one
# other link. Prints, for each of RUNS (default 20) runs, its time, how
# many of the 300 untouched links came out without address lines and how
# many with a wrong set (not their 10 addresses each once), then the
# totals, next to the time of a run without churn. A measurement,
# not a test: it prints figures and always exits 0 once it has run. The
# writers and the report share the CPUs; on a machine with many, pin them to
# two as a small node would have them:
#
#   taskset -c 0,1 bash tests/soak/address_churn.sh build/lslink [RUNS] [WRITERS]
source "$(dirname "$0")/lib.sh" "$1"
export RUNS=${2:-20} WRITERS=${3:-8}

# shellcheck disable=SC2016 # the isolated shell expands it
isolated '
ip link set lo up
for i in $(seq 300); do
    echo "link add l$i type ifb"
    for j in $(seq 10); do echo "addr add 10.$((i / 250)).$((i % 250)).$j/24 dev l$i"; done
done >/run/batch
ip -batch /run/batch
ip link add churn type ifb

ip -4 -o addr show | awk "\$2 ~ /^l[0-9]+\$/ { print \$2, \$4 }" | sort >/run/stable

# one_run: prints the milliseconds a run took, how many of l1..l300 came out
# without address lines (the listing gave up), and how many with lines that
# are not their 10 addresses each once (a wrong set).
one_run() {
    local start end
    start=$(date +%s%N)
    env -i PATH="$PATH" "$LSLINK" >/run/out
    end=$(date +%s%N)
    awk "/^l[0-9]+ / { name = \$1; next } /^[^ ]/ { name = \"\"; next }
         name != \"\" && /^   / { print name, \$1 }" /run/out | sort >/run/printed
    local counts
    counts=$(awk "FNR == NR { stable[\$1] = stable[\$1] \" \" \$2; next }
                  { printed[\$1] = printed[\$1] \" \" \$2 }
                  END { for (l in printed) { n++; wrong += printed[l] != stable[l] }
                        print 300 - n, wrong + 0 }" /run/stable /run/printed)
    local listed
    listed=$(grep -c "^l[0-9]* " /run/out || true)
    echo "$(( (end - start) / 1000000 )) $counts$([ "$listed" = 300 ] || echo " (only $listed of 300 links listed)")"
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
none=0 wrong=0 runs_none=0 times=""
for run in $(seq $RUNS); do
    read -r ms without bad rest < <(one_run)
    echo "run $run: $ms ms, $without of 300 stable links without address lines, $bad wrong${rest:+ $rest}"
    none=$((none + without)) wrong=$((wrong + bad))
    [ "$without" = 0 ] || runs_none=$((runs_none + 1))
    times="$times $ms"
done
sorted=$(tr " " "\n" <<<"$times" | grep . | sort -n)
echo "with $WRITERS writers, $RUNS runs: $wrong wrong sets; $none links without address lines in all, in $runs_none runs;" \
     "time min $(head -n 1 <<<"$sorted") ms, median $(sed -n "$(( (RUNS + 1) / 2 ))p" <<<"$sorted") ms, max $(tail -n 1 <<<"$sorted") ms"
'
