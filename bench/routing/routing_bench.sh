#!/usr/bin/env bash
# Throughput of ddsperf traffic (reliable, keep-all) in one run: direct on one domain, through
# the platform relay, through the DDS adapter's stream reader and writer driven as a route's
# processor drives them (qel_adapter_route), and through qelroutingservice with the example
# configuration, at 16 B and 1 KiB; then the round-trip latency of ddsperf ping/pong through two
# routes (A to B and B to A) against ping/pong on one domain.
#
#   bench/routing/routing_bench.sh [seconds per measurement]
#
# Needs the Release build with benchmarks (scripts/build-release.sh -DQEL_BUILD_BENCH=ON).
# Domains 220-229 are used; run nothing else on them meanwhile. Figures vary with the machine's
# load: compare ratios from one run, not rates across runs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/env.sh"

duration="${1:-10}"
release="$QEL_ROOT/build/release"
relay="$release/bench/dds/qel_dds_relay"
adapterRoute="$release/bench/routing/qel_adapter_route"
host="$release/apps/qelroutingservice/qelroutingservice"
for exe in "$relay" "$adapterRoute" "$host"; do
    [ -x "$exe" ] || { echo "missing $exe (build the Release configuration with benchmarks)" >&2; exit 2; }
done
command -v ddsperf > /dev/null || { echo "ddsperf not found (cyclonedds-tools)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

source "$QEL_ROOT/bench/ddsperf.sh"

# The routing service on domains base and base+1, with the given configuration and name.
startService() { # config name base output
    "$host" -cfgFile "$1" -cfgName "$2" -skipDefaultFiles -domainIdBase "$3" -verbosity 1 > "$4" 2>&1 &
    echo $!
}

status=0
printf "%-6s %11s %11s %11s %11s %9s %9s  %s\n" size "direct kS/s" "relay kS/s" "adapter" "service" "adapt/rel" "serv/rel" lost
for size in 16 1024; do
    throughput "$size" 220 220 "$work/direct.$size"
    read -r direct directLost < <(summarize "$work/direct.$size")

    "$relay" 221 222 $((duration + 30)) > "$work/relay.$size" 2>&1 &
    relayPid=$!
    throughput "$size" 221 222 "$work/relayed.$size"
    kill -INT "$relayPid" 2>/dev/null || true
    wait "$relayPid" 2>/dev/null || status=1
    read -r relayed relayedLost < <(summarize "$work/relayed.$size")

    "$adapterRoute" 228 229 $((duration + 30)) > "$work/adapter.$size" 2>&1 &
    adapterPid=$!
    throughput "$size" 228 229 "$work/adapted.$size"
    kill -INT "$adapterPid" 2>/dev/null || true
    wait "$adapterPid" 2>/dev/null || status=1
    cat "$work/adapter.$size" >&2
    read -r adapted adaptedLost < <(summarize "$work/adapted.$size")

    servicePid=$(startService "$QEL_ROOT/apps/qelroutingservice/example.xml" example 223 "$work/service.$size")
    sleep 2
    throughput "$size" 223 224 "$work/routed.$size"
    kill -INT "$servicePid" 2>/dev/null || true
    wait "$servicePid" 2>/dev/null || status=1
    read -r routed routedLost < <(summarize "$work/routed.$size")

    ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
    printf "%-6s %11s %11s %11s %11s %9s %9s  direct %s, relay %s, adapter %s, service %s\n" "$size" \
        "$direct" "$relayed" "$adapted" "$routed" "$(ratio "$adapted" "$relayed")" \
        "$(ratio "$routed" "$relayed")" "$directLost" "$relayedLost" "$adaptedLost" "$routedLost"
    for lost in "$directLost" "$relayedLost" "$adaptedLost" "$routedLost"; do [ "$lost" = 0 ] || status=1; done
done

# Round trips: ping on one domain, pong on the other, the service routing both ways.
cat > "$work/pingpong.xml" <<'XML'
<dds><routing_service name="pingpong"><domain_route name="AB">
  <participant name="A"><domain_id>0</domain_id></participant>
  <participant name="B"><domain_id>1</domain_id></participant>
  <session name="S">
    <auto_topic_route name="AtoB">
      <publish_with_original_timestamp>true</publish_with_original_timestamp>
      <input participant="A"><allow_topic_name_filter>*</allow_topic_name_filter>
        <datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>
        <history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos></input>
      <output participant="B"><allow_topic_name_filter>*</allow_topic_name_filter>
        <datawriter_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>
        <history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datawriter_qos></output>
    </auto_topic_route>
    <auto_topic_route name="BtoA">
      <publish_with_original_timestamp>true</publish_with_original_timestamp>
      <input participant="B"><allow_topic_name_filter>*</allow_topic_name_filter>
        <datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>
        <history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos></input>
      <output participant="A"><allow_topic_name_filter>*</allow_topic_name_filter>
        <datawriter_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>
        <history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datawriter_qos></output>
    </auto_topic_route>
  </session>
</domain_route></routing_service></dds>
XML

# Median round trip in microseconds: the mean of the "50%" column over the reports after the
# first.
medianRtt() {
    awk '/ 50% / { for (i = 1; i <= NF; i++) if ($i == "50%") { v = $(i + 1); gsub(/us/, "", v) }
                   n++; if (n > 1) { sum += v; m++ } }
         END { if (m == 0) print "n/a"; else printf "%.1f\n", sum / m }' "$1"
}

pingpong() { # pingDomain pongDomain output
    ddsperf -i "$2" -D $((duration + 2)) pong > /dev/null 2>&1 &
    local pong=$!
    sleep 1
    ddsperf -i "$1" -D "$duration" ping > "$3" 2>&1 || true
    wait "$pong" || true
}

pingpong 225 225 "$work/ping.direct"
servicePid=$(startService "$work/pingpong.xml" pingpong 226 "$work/service.ping")
sleep 2
pingpong 226 227 "$work/ping.routed"
kill -INT "$servicePid" 2>/dev/null || true
wait "$servicePid" 2>/dev/null || true
direct=$(medianRtt "$work/ping.direct")
routed=$(medianRtt "$work/ping.routed")
added=$(awk -v a="$routed" -v b="$direct" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.0f", a - b; else print "n/a" }')
printf "round trip median: direct %s us, routed %s us, added %s us\n" "$direct" "$routed" "$added"
exit $status
