#!/usr/bin/env bash
# The persistence service beside an application: the application's publish rate to an on-line
# reader without and with the service running (in memory), and the time a late joiner takes to get
# n persisted samples after the application has gone, with the service in memory and with storage.
#
#   bench/persistence/persistence_bench.sh [samples]
#
# Uses the Release build (scripts/build-release.sh -DQEL_BUILD_BENCH=ON) and domains 224-226; run
# nothing else on them meanwhile. Compare the figures of one run, not across runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"

n="${1:-10000}"
build="$QEL_ROOT/build/release"
host="$build/apps/qelpersistenceservice/qelpersistenceservice"
app="$build/bench/persistence/qel_persist_bench"
[ -x "$host" ] && [ -x "$app" ] || { echo "build with scripts/build-release.sh -DQEL_BUILD_BENCH=ON" >&2; exit 2; }
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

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

# The on-line reader runs in a process of its own, as the service does.
rate() {
    "$app" read 224 Rate "$n" &
    local reader=$!
    "$app" rate 224 Rate "$n" "$1"
    wait "$reader" || true
}
without=$(rate 1)
start_host 224 memory
with=$(rate 2)
stop_host
echo "publish rate to an on-line reader: without the service $without samples/s, with it $with samples/s ($(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.2f", a / b }')x)"

for mode in memory storage; do
    domain=$([ "$mode" = memory ] && echo 225 || echo 226)
    kind=$([ "$mode" = memory ] && echo transient || echo persistent)
    start_host "$domain" "$mode"
    "$app" publish "$domain" Late "$n" "$kind"
    read -r seconds got < <("$app" join "$domain" Late "$n")
    stop_host
    echo "late joiner, service $mode: $got of $n samples in $seconds s"
done
