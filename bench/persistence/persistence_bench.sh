#!/usr/bin/env bash
# The persistence service beside an application: the application's publish rate to an on-line
# reader without and with the service running (in memory), and the time a late joiner takes to get
# n persisted samples after the application has gone, with the service in memory and with storage.
#
#   bench/persistence/persistence_bench.sh [samples] [rounds]
#
# The publish rate is measured `rounds` times (default 3), alternating in each round: one on-line
# reader alone, one reader beside the service, and one reader beside a second plain reader. The
# last one is the floor any second subscriber sets: without multicast (loopback) the application's
# writer sends every sample once per reader, so the service can at best match it.
#
# Uses the Release build (scripts/build-release.sh -DQEL_BUILD_BENCH=ON). Domain ids are held
# through the tests' lock files, so that no test running meanwhile shares them. Compare the
# figures of one run, not across runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"

n="${1:-10000}"
rounds="${2:-3}"
build="$QEL_ROOT/build/release"
host="$build/apps/qelpersistenceservice/qelpersistenceservice"
app="$build/bench/persistence/qel_persist_bench"
[ -x "$host" ] && [ -x "$app" ] || { echo "build with scripts/build-release.sh -DQEL_BUILD_BENCH=ON" >&2; exit 2; }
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

# A service of one participant on domain $1, with storage in $work/<domain> when $2 is "storage".
config() {
    local storage=""
    if [ "$2" = storage ]; then
        mkdir -p "$work/$1"
        storage="<persistent_storage><filesystem><directory>$work/$1</directory></filesystem></persistent_storage>"
    fi
    echo "<dds><persistence_service name=\"bench\">$storage<participant name=\"p\"><domain_id>$1</domain_id><persistence_group name=\"all\" filter=\"*\"/></participant></persistence_service></dds>" > "$work/$1.xml"
}

start_host() {
    config "$1" "$2"
    "$host" -cfgFile "$work/$1.xml" -cfgName bench > "$work/host.$1.log" 2>&1 &
    hostPid=$!
    for _ in $(seq 100); do grep -q running "$work/host.$1.log" && return 0; sleep 0.1; done
    echo "the service did not start:" >&2; cat "$work/host.$1.log" >&2; exit 1
}

stop_host() {
    kill -INT "$hostPid"; wait "$hostPid" || true
}

# The on-line readers run in processes of their own, as the service does: $2 of them, while the
# writer waits for $3 matches on domain $1.
rate() {
    local readers=()
    for _ in $(seq "$2"); do
        "$app" read "$1" Rate "$n" &
        readers+=($!)
    done
    "$app" rate "$1" Rate "$n" "$3"
    wait "${readers[@]}" || true
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

reserve_domain; rateDomain=$reserved
for round in $(seq "$rounds"); do
    alone=$(rate "$rateDomain" 1 1)
    start_host "$rateDomain" memory
    with=$(rate "$rateDomain" 1 2)
    stop_host
    second=$(rate "$rateDomain" 2 2)
    echo "publish rate to an on-line reader, round $round: alone $alone, with the service $with ($(ratio "$with" "$alone")x), with a second plain reader $second ($(ratio "$second" "$alone")x); service against second reader $(ratio "$with" "$second")x; load $(cut -d' ' -f1 /proc/loadavg)"
done

for mode in memory storage; do
    reserve_domain; domain=$reserved
    kind=$([ "$mode" = memory ] && echo transient || echo persistent)
    start_host "$domain" "$mode"
    "$app" publish "$domain" Late "$n" "$kind"
    read -r seconds got < <("$app" join "$domain" Late "$n")
    stop_host
    echo "late joiner, service $mode: $got of $n samples in $seconds s"
done
