#!/usr/bin/env bash
# Throughput of ddsperf traffic (reliable, keep-all) forwarded between two domains by the raw
# relay built on the platform DDS layer, against ddsperf pub and sub on one domain, measured in
# the same run at 16 B and 1 KiB.
#
#   bench/dds/relay_bench.sh [relay executable] [seconds per measurement]
#
# The relay comes from the Release build (scripts/build-release.sh with -DQEL_BUILD_BENCH=ON).
# Domains 220-222 are used; run nothing else on them meanwhile. QEL_RELAY_BATCH sets how many
# samples the relay takes per batch (default 256). Figures vary with the machine's load: compare
# ratios from one run, not rates across runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"

relay="${1:-$QEL_ROOT/build/release/bench/dds/qel_dds_relay}"
duration="${2:-10}"
[ -x "$relay" ] || { echo "no relay executable at $relay" >&2; exit 2; }
command -v ddsperf > /dev/null || { echo "ddsperf not found (cyclonedds-tools)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

source "$QEL_ROOT/bench/ddsperf.sh"

status=0
printf "%-6s %14s %14s %7s %s\n" size "direct kS/s" "relayed kS/s" ratio lost
for size in 16 1024; do
    throughput "$size" 220 220 "$work/direct.$size"
    read -r direct directLost < <(summarize "$work/direct.$size")

    "$relay" 221 222 $((duration + 30)) > "$work/relay.$size" 2>&1 &
    relayPid=$!
    throughput "$size" 221 222 "$work/relayed.$size"
    kill -INT "$relayPid" 2>/dev/null || true
    wait "$relayPid" 2>/dev/null || status=1
    cat "$work/relay.$size" >&2
    read -r relayed relayedLost < <(summarize "$work/relayed.$size")

    ratio=$(awk -v a="$relayed" -v b="$direct" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
    printf "%-6s %14s %14s %7s direct %s, relayed %s\n" "$size" "$direct" "$relayed" "$ratio" "$directLost" "$relayedLost"
    if [ "$directLost" != 0 ] || [ "$relayedLost" != 0 ]; then status=1; fi
done
exit $status
