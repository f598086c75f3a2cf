#!/usr/bin/env bash
# Measures the report under churn on the reported link itself: s1 holds
# STABLE (default 1,500) addresses that never change, and WRITERS (default 1)
# loops add and delete a host-scope address on s1, which the kernel puts
# first in the link's list. The dump resumes each datagram at a position
# inside that list, so a change there shifts what the rest of an attempt
# reads. Prints, for each of RUNS (default 60) runs, its time and how s1's
# address lines came out: whole (every stable address once), without lines
# (the listing gave up), or wrong (a stable address missing or printed
# twice, with the counts); then the totals. A measurement, not a test: it
# prints figures and always exits 0 once it has run. On a machine with many
# CPUs, pin it to two as a small node would have them:
#
#   taskset -c 0,1 bash tests/soak/head_churn.sh build/lslink [RUNS] [WRITERS] [STABLE]
source "$(dirname "$0")/lib.sh" "$1"
export RUNS=${2:-60} WRITERS=${3:-1} STABLE=${4:-1500}

# shellcheck disable=SC2016 # the isolated shell expands it
isolated '
ip link set lo up
ip link add s1 type ifb
for i in $(seq $STABLE); do echo "addr add 10.1.$((i / 250)).$((i % 250 + 1))/16 dev s1"; done >/run/batch
ip -batch /run/batch
ip -4 -o addr show dev s1 | awk "{ print \$4 }" | sort >/run/stable

# one_run: prints the milliseconds a run took, its kind and, for a wrong
# set, how many stable addresses were missing and how many printed twice.
one_run() {
    local start end
    start=$(date +%s%N)
    env -i PATH="$PATH" "$LSLINK" >/run/out
    end=$(date +%s%N)
    awk "/^s1 / { on = 1; next } on && /^   / { print \$1; next } { on = 0 }" /run/out |
        grep -v "^10\.255\." | sort >/run/printed || true
    local missing twice kind=whole
    missing=$(comm -23 /run/stable <(sort -u /run/printed) | wc -l)
    twice=$(uniq -d /run/printed | wc -l)
    if [ ! -s /run/printed ]; then
        kind=none
    elif [ "$missing" != 0 ] || [ "$twice" != 0 ]; then
        kind=wrong
    fi
    echo "$(( (end - start) / 1000000 )) $kind $missing $twice"
}

read -r ms kind rest < <(one_run)
echo "without churn: $ms ms, $kind"
writers=""
for k in $(seq $WRITERS); do
    (while :; do
        ip addr add 10.255.0.$k/32 scope host dev s1
        ip addr del 10.255.0.$k/32 dev s1
    done) >/dev/null 2>&1 &
    writers="$writers $!"
done
trap "kill $writers" EXIT
sleep 1
whole=0 none=0 wrong=0 missed=0 doubled=0 times=""
for run in $(seq $RUNS); do
    read -r ms kind missing twice < <(one_run)
    case $kind in
    whole) whole=$((whole + 1)); echo "run $run: $ms ms, whole" ;;
    none) none=$((none + 1)); echo "run $run: $ms ms, no address lines" ;;
    wrong)
        wrong=$((wrong + 1)) missed=$((missed + missing)) doubled=$((doubled + twice))
        echo "run $run: $ms ms, WRONG: $missing stable addresses missing, $twice printed twice" ;;
    esac
    times="$times $ms"
done
sorted=$(tr " " "\n" <<<"$times" | grep . | sort -n)
echo "with $WRITERS writers on s1 and $STABLE stable addresses, $RUNS runs: $whole whole, $none without address lines," \
     "$wrong wrong ($missed stable addresses missing, $doubled printed twice in all);" \
     "time min $(head -n 1 <<<"$sorted") ms, median $(sed -n "$(( (RUNS + 1) / 2 ))p" <<<"$sorted") ms, max $(tail -n 1 <<<"$sorted") ms"
'
