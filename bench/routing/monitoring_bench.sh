#!/usr/bin/env bash
# What engine monitoring costs on the routed path: ddsperf throughput (reliable, keep-all) through
# qelroutingservice with the example configuration, once without monitoring and once with
# monitoring on its own domain at the default periods (-remoteMonitoringDomainId), at 16 B and
# 1 KiB. The two alternate, round after round, so that changes in the machine's load weigh on
# both alike. Printed per size: the medians of each mode, and the cost as the median over the
# rounds of each round's own on/off ratio (its two runs saw nearly the same load), for the
# throughput and for the service's CPU time per routed sample.
#
#   bench/routing/monitoring_bench.sh [-d seconds per run] [-r rounds]
#
# Needs the Release build with benchmarks (scripts/build-release.sh -DQEL_BUILD_BENCH=ON).
# Domains 192-194 are used; tests (which reserve theirs) leave them alone meanwhile.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/env.sh"

source "$QEL_ROOT/bench/options.sh"
duration=10
rounds=5
bench_options "$@"
[ ${#arguments[@]} -eq 0 ] || { echo "usage: $0 [-d seconds] [-r rounds]" >&2; exit 64; }

host="$QEL_ROOT/build/release/apps/qelroutingservice/qelroutingservice"
[ -x "$host" ] || { echo "missing $host (build the Release configuration)" >&2; exit 2; }
command -v ddsperf > /dev/null || { echo "ddsperf not found (cyclonedds-tools)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

source "$QEL_ROOT/bench/ddsperf.sh"

base=192
monitoringDomain=194
hold_domains "$base" $((base + 1)) "$monitoringDomain"
tickUs=$((1000000 / $(getconf CLK_TCK)))
# CPU time the process has used, in microseconds.
cpuUs() { awk -v t="$tickUs" '{ print ($14 + $15) * t }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# Samples the ddsperf subscriber received in all.
received() { awk '/ size [0-9]+ total / { for (i = 1; i <= NF; i++) if ($i == "total") t = $(i + 1) } END { print t + 0 }' "$1"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

status=0
for ((round = 1; round <= rounds; round++)); do
    for size in 16 1024; do
        # Each mode goes first in every other round, so that neither always runs on the heels of
        # the other.
        modes=(off on)
        [ $((round % 2)) = 0 ] && modes=(on off)
        for mode in "${modes[@]}"; do
            args=(-cfgFile "$QEL_ROOT/apps/qelroutingservice/example.xml" -cfgName example
                  -skipDefaultFiles -domainIdBase "$base" -verbosity 1)
            [ "$mode" = on ] && args+=(-remoteMonitoringDomainId "$monitoringDomain")
            "$host" "${args[@]}" > "$work/host.$mode.$size.$round.log" 2>&1 &
            pid=$!
            sleep 2
            throughput "$size" "$base" $((base + 1)) "$work/run"
            used=$(cpuUs "$pid")
            kill -INT "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            read -r rate lost < <(summarize "$work/run")
            perSample=$(awk -v c="$used" -v n="$(received "$work/run")" 'BEGIN { if (n > 0) printf "%.3f", c / n; else print 0 }')
            echo "$rate" >> "$work/$mode.$size"
            echo "$perSample" >> "$work/$mode.$size.cpu"
            [ "$lost" = 0 ] || status=1
            printf "round %d %5s B monitoring %-3s %8s kS/s, %s us CPU per sample (lost %s)\n" \
                "$round" "$size" "$mode" "$rate" "$perSample" "$lost"
        done
    done
done

# The median over the rounds of on/off, as the share monitoring costs (sign -1 for a rate).
cost() { # off-file on-file sign
    paste "$1" "$2" | awk '$1 > 0 { print $2 / $1 }' | median |
        awk -v s="$3" '{ v = s * 100 * ($1 - 1); printf "%.1f%%", v == 0 ? 0 : v }'
}
echo "== medians of $rounds runs of ${duration} s: routed throughput (kS/s), service CPU per sample (us)"
printf "%-6s %10s %10s %8s %10s %10s %8s\n" size off on cost "cpu off" "cpu on" cost
for size in 16 1024; do
    off=$(median < "$work/off.$size")
    on=$(median < "$work/on.$size")
    cpuOff=$(median < "$work/off.$size.cpu")
    cpuOn=$(median < "$work/on.$size.cpu")
    printf "%-6s %10s %10s %8s %10s %10s %8s\n" "$size" "$off" "$on" \
        "$(cost "$work/off.$size" "$work/on.$size" -1)" "$cpuOff" "$cpuOn" \
        "$(cost "$work/off.$size.cpu" "$work/on.$size.cpu" 1)"
done
exit $status
