#!/usr/bin/env bash
# What the persistence service carries, against what the application's data path carries alone.
#
#   bench/persistence/persistence_bench.sh [samples] [rounds]
#
# For payloads of 16 B and 1 KiB, each round measures in turn (so that the machine's load falls
# alike on all of them), every time with `samples` samples (default 100000), each its own instance
# (a persisted topic keeps the last sample of each instance by default and may replace one that a
# slow reader has not acknowledged yet: only with every sample its own instance is zero loss what
# the service owes):
#   direct   application -> one on-line reader, the samples/s that reader gets;
#   floor    application -> two plain readers: without multicast (loopback) a writer sends every
#            sample once per matched reader, so any second subscriber, the service too, costs the
#            application this much;
#   memory   application -> service -> on-line reader: the samples/s re-published by the service
#            (in memory) that the reader gets, counted apart from the application's own copies;
#   storage  the same with the service's storage; then the rows it stored are inserted again,
#            by bare batched SQLite calls (storage's floor) and through the writer-history store
#            the service uses, in transactions of the same size with the same synchronous and
#            journal settings: what the store's own code costs beside SQLite.
# A rate is the samples over the time from the application's first write to the reader's last
# new sample; every run must deliver all samples (zero loss) or the bench fails. The application's
# own publish rate is printed beside each, and the service's CPU time per sample beside its own. Then a late joiner's time to get `samples` persisted
# samples, from memory and from storage.
#
# Uses the Release build with benchmarks (scripts/build-release.sh -DQEL_BUILD_BENCH=ON), or the
# one QEL_BENCH_BUILD names. Domain ids are held through the tests' lock files, so that no test
# running meanwhile shares them. Compare the figures of one run, not across runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"

n="${1:-100000}"
rounds="${2:-3}"
build="${QEL_BENCH_BUILD:-$QEL_ROOT/build/release}"
host="$build/apps/qelpersistenceservice/qelpersistenceservice"
app="$build/bench/persistence/qel_persist_bench"
bare="$build/bench/persistence/qel_persist_bare_inserts"
for exe in "$host" "$app" "$bare"; do
    [ -x "$exe" ] || { echo "missing $exe (build the Release configuration with benchmarks)" >&2; exit 2; }
done
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# Holds a free domain id (from the top of the tests' range) until this script exits.
locks="${TMPDIR:-/tmp}/qel-test-domains"
mkdir -p "$locks"
reserve_domain() {
    local id fd
    for id in $(seq 232 -1 1); do
        exec {fd}>"$locks/domain-$id.lock"
        if flock -n "$fd"; then
            reserved=$id
            return 0
        fi
        exec {fd}>&-
    done
    echo "no free domain id" >&2
    exit 1
}

# A service of one participant on domain $1, with storage in the new directory $3 when $2 is
# "storage": the synchronous and journal settings the bare inserts use.
config() {
    local storage=""
    if [ "$2" = storage ]; then
        mkdir -p "$3"
        storage="<persistent_storage><filesystem><directory>$3</directory><synchronization>OFF</synchronization><journal_mode>MEMORY</journal_mode></filesystem></persistent_storage>"
    fi
    echo "<dds><persistence_service name=\"bench\">$storage<participant name=\"p\"><domain_id>$1</domain_id><persistence_group name=\"all\" filter=\"*\"/></participant></persistence_service></dds>" > "$work/$1.xml"
}

start_host() {
    config "$@"
    "$host" -cfgFile "$work/$1.xml" -cfgName bench > "$work/host.$1.log" 2>&1 &
    hostPid=$!
    for _ in $(seq 100); do grep -q running "$work/host.$1.log" && return 0; sleep 0.1; done
    echo "the service did not start:" >&2; cat "$work/host.$1.log" >&2; exit 1
}

stop_host() {
    kill -INT "$hostPid"; wait "$hostPid" || true
}

# Microseconds of CPU the running service has used per sample of a run, its start included.
host_cpu_per_sample() {
    awk -v hz="$(getconf CLK_TCK)" -v n="$n" '{ printf "%.1f", ($14 + $15) * 1e6 / hz / n }' \
        "/proc/$hostPid/stat"
}

fail() { echo "$*" >&2; exit 1; }

# One run on domain $1 with payload size $2: $3 on-line readers counting the samples of $4 (app
# or other) while the application waits for $5 matches with durability $6. Sets `rate` (samples/s
# the slowest reader got) and `appRate` (the application's publish rate).
run() {
    local domain=$1 size=$2 readers=$3 from=$4 matches=$5 durability=$6
    local pids=() i start end=0 last got
    for i in $(seq "$readers"); do
        "$app" receive "$domain" Bench "$n" "$from" > "$work/receive.$i" &
        pids+=($!)
    done
    read -r start appRate < <("$app" send "$domain" Bench "$n" "$size" "$matches" "$durability")
    for i in $(seq "$readers"); do
        wait "${pids[$((i - 1))]}" || true
        read -r last got < "$work/receive.$i"
        [ "$got" = "$n" ] || fail "a reader of the $from samples got $got of $n ($size B)"
        [ "$last" -gt "$end" ] && end=$last
    done
    rate=$(awk -v n="$n" -v ns=$((end - start)) 'BEGIN { printf "%.0f", n * 1e9 / ns }')
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

reserve_domain; domain=$reserved
for size in 16 1024; do
    for round in $(seq "$rounds"); do
        run "$domain" "$size" 1 app 1 transient
        direct=$rate directApp=$appRate
        run "$domain" "$size" 2 app 2 transient
        floor=$rate floorApp=$appRate
        start_host "$domain" memory
        run "$domain" "$size" 1 other 2 transient
        memoryCpu=$(host_cpu_per_sample)
        stop_host
        memory=$rate memoryApp=$appRate
        storageDir="$work/storage.$size.$round"
        start_host "$domain" storage "$storageDir"
        run "$domain" "$size" 1 other 2 persistent
        storageCpu=$(host_cpu_per_sample)
        stop_host
        storage=$rate storageApp=$appRate
        history=$(ls "$storageDir"/PSWH*.db 2>/dev/null | head -1)
        [ -n "$history" ] || fail "the service stored no writer history in $storageDir"
        mkdir "$work/inserts"
        read -r bareRate bareCpu storeRate storeCpu < <("$bare" "$history" "$work/inserts" 2)
        rm -rf "$storageDir" "$work/inserts"
        echo "$size B round $round, load $(cut -d' ' -f1 /proc/loadavg):"
        echo "  direct $direct/s (app $directApp/s); floor $floor/s ($(ratio "$floor" "$direct")x direct, app $floorApp/s)"
        echo "  memory $memory/s ($(ratio "$memory" "$direct")x direct, $(ratio "$memory" "$floor")x floor," \
             "app $memoryApp/s, service ${memoryCpu} us cpu/sample)"
        echo "  storage $storage/s ($(ratio "$storage" "$direct")x direct, $(ratio "$storage" "$memory")x memory," \
             "$(ratio "$storage" "$bareRate")x bare inserts, app $storageApp/s, service ${storageCpu} us cpu/sample)"
        echo "  stored rows again: bare inserts $bareRate/s ($bareCpu/cpu-s), history store" \
             "$storeRate/s ($storeCpu/cpu-s): store $(ratio "$storeRate" "$bareRate")x bare" \
             "($(ratio "$storeCpu" "$bareCpu")x per cpu-s)"
    done
done

for mode in memory storage; do
    kind=$([ "$mode" = memory ] && echo transient || echo persistent)
    start_host "$domain" "$mode" "$work/late"
    "$app" send "$domain" Late "$n" 16 1 "$kind" > /dev/null || fail "the late joiner's samples were not all acknowledged"
    read -r seconds got < <("$app" join "$domain" Late "$n")
    stop_host
    rm -rf "$work/late"
    echo "late joiner, service $mode: $got of $n samples in $seconds s; load $(cut -d' ' -f1 /proc/loadavg)"
done
