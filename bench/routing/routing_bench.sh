#!/usr/bin/env bash
# The routed path measured four ways, each against the minimal forwarding process on Cyclone's C
# API (qel_min_forwarder, the baseline), the platform relay (qel_dds_relay), the DDS adapter's
# stream reader and writer driven as a route's processor drives them (qel_adapter_route), and
# qelroutingservice:
#
#   throughput  ddsperf (reliable, keep-all) at 16 B and 1 KiB: direct on one domain, then through
#               each router with the example configuration; per router also its CPU time and heap
#               allocations per routed sample in the steady state (counted by the preloaded
#               libqel_alloc_count.so), and the service against the forwarder
#   latency     round trips of qel_routing_probe (ping on one domain, pong on the other, a route
#               each way): median and 99th percentile, direct against routed (the forwarder from
#               a wait set and from its listener), in alternating rounds (QEL_LATENCY_ROUNDS,
#               default 3); first the floor, a UDP round trip between two processes without DDS
#               (qel_loopback_floor). "session" is the service with every route's data left to
#               its session thread (QEL_RS_FORWARD_ON_RECEIVE=0), "service" the service as it
#               runs, forwarding on the receive thread where that is safe; the service's round
#               trip is also given as a ratio of the listener forwarder's, round by round
#   overload    ddsperf publishing 16 B at full speed for 30 s: the router's resident memory
#               each second, samples lost, and the time a SIGTERM takes to stop it under load
#               (also for the relay with an unbounded reader, the way it buffered before)
#   churn       a few hundred short-lived publishers over a minute (qel_routing_churn): the
#               router's resident memory before and after
#
#   bench/routing/routing_bench.sh [-d seconds per throughput/latency measurement] [part...]
#
# QEL_BENCH_ROUTER_CPUS (a taskset CPU list, e.g. 0-1) runs every router, the baseline and the
# service alike, on those CPUs, and the run itself (the peers) on the others: on a shared machine
# the routers then compete with nothing, and their figures with each other's.
#
# Needs the Release build with benchmarks (scripts/build-release.sh -DQEL_BUILD_BENCH=ON).
# Domains 200-229 are used; tests (which reserve theirs) leave them alone meanwhile. Figures vary with the machine's
# load: compare ratios from one run, not rates across runs. Every router forwards with the
# publisher's own timestamps.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/env.sh"
source "$QEL_ROOT/bench/options.sh"

duration=10
if [ "${1:-}" = -d ]; then duration=$2; shift 2; fi
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(throughput latency overload churn)
overloadSeconds="${QEL_OVERLOAD_SECONDS:-30}"
churnSeconds="${QEL_CHURN_SECONDS:-60}"
churnWriters="${QEL_CHURN_WRITERS:-300}"

release="$QEL_ROOT/build/release"
relay="$release/bench/dds/qel_dds_relay"
adapterRoute="$release/bench/routing/qel_adapter_route"
probe="$release/bench/routing/qel_routing_probe"
churn="$release/bench/routing/qel_routing_churn"
floor="$release/bench/routing/qel_loopback_floor"
forwarder="$release/bench/routing/qel_min_forwarder"
allocCount="$release/bench/routing/libqel_alloc_count.so"
host="$release/apps/qelroutingservice/qelroutingservice"
for exe in "$relay" "$adapterRoute" "$probe" "$churn" "$floor" "$host" "$forwarder" "$allocCount"; do
    [ -x "$exe" ] || { echo "missing $exe (build the Release configuration with benchmarks)" >&2; exit 2; }
done
command -v ddsperf > /dev/null || { echo "ddsperf not found (cyclonedds-tools)" >&2; exit 2; }
# The routers inherit the locks: one left running keeps its domains from the tests.
hold_domains $(seq 200 229)
work="$(mktemp -d)"
# Routers are started in command substitutions, so they are not this shell's jobs: their pids
# are noted to stop whatever an interrupted run leaves.
trap 'kill $(jobs -p) $(cat "$work/routers" 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT

source "$QEL_ROOT/bench/ddsperf.sh"

pin=()
if [ -n "${QEL_BENCH_ROUTER_CPUS:-}" ]; then
    pin=(taskset -c "$QEL_BENCH_ROUTER_CPUS")
    others=$(awk -v mine="$QEL_BENCH_ROUTER_CPUS" 'BEGIN {
        n = split(mine, parts, ",")
        for (i = 1; i <= n; i++) {
            if (split(parts[i], r, "-") == 1) r[2] = r[1]
            for (c = r[1]; c <= r[2]; c++) taken[c] = 1
        }
    } /^processor/ { if (!($3 in taken)) list = list (list == "" ? "" : ",") $3 }
    END { print list }' /proc/cpuinfo)
    [ -n "$others" ] || { echo "QEL_BENCH_ROUTER_CPUS leaves no CPU for the peers" >&2; exit 64; }
    taskset -pc "$others" $$ > /dev/null
fi

# A service configuration routing every topic from domain 0 to 1 (and, with "both", back).
serviceConfig() { # both|one output
    local route
    route() { # name from to
        cat <<XML
    <auto_topic_route name="$1">
      <publish_with_original_timestamp>true</publish_with_original_timestamp>
      <input participant="$2"><allow_topic_name_filter>*</allow_topic_name_filter>
        <datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>
        <history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos></input>
      <output participant="$3"><allow_topic_name_filter>*</allow_topic_name_filter>
        <datawriter_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>
        <history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datawriter_qos></output>
    </auto_topic_route>
XML
    }
    {
        echo '<dds><routing_service name="bench"><domain_route name="AB">'
        echo '  <participant name="A"><domain_id>0</domain_id></participant>'
        echo '  <participant name="B"><domain_id>1</domain_id></participant>'
        echo '  <session name="S">'
        route AtoB A B
        [ "$1" = both ] && route BtoA B A
        echo '  </session></domain_route></routing_service></dds>'
    } > "$2"
}
serviceConfig one "$work/one.xml"
serviceConfig both "$work/both.xml"

# Starts a router of one topic from domain $2 to $3 and prints its pid. Kinds: forwarder (from
# its wait set), listener (the forwarder from its listener), relay, adapter, and unbounded (the
# relay with a reader that buffers without bound, as every reader did by default before).
startOneWay() { # kind from to topic output
    case "$1" in
    forwarder) exec "${pin[@]}" "$forwarder" "$2" "$3" 100000 "$4" ;;
    listener) exec "${pin[@]}" "$forwarder" "$2" "$3" 100000 "$4" listener ;;
    relay) exec "${pin[@]}" "$relay" "$2" "$3" 100000 "$4" ;;
    unbounded) QEL_RELAY_MAX_SAMPLES=-1 exec "${pin[@]}" "$relay" "$2" "$3" 100000 "$4" ;;
    adapter) exec "${pin[@]}" "$adapterRoute" "$2" "$3" 100000 "$4" ;;
    esac > "$5" 2>&1 & # each branch execs, so that $! is the router itself
    echo $! | tee -a "$work/routers"
}

# Starts a router from domain $2 to $2+1 and prints its pid: a one-way router of the named topic
# ($3), or the service routing every topic (both ways with $3 = both). The router's running count
# of allocations goes to $4.allocs.
startRouter() { # kind base topic output
    export LD_PRELOAD="$allocCount" QEL_ALLOC_COUNT_FILE="$4.allocs"
    if [ "$1" = service ] || [ "$1" = session ]; then
        local cfg="$work/one.xml" onReceive=1
        [ "$3" = both ] && cfg="$work/both.xml"
        [ "$1" = session ] && onReceive=0
        QEL_RS_FORWARD_ON_RECEIVE=$onReceive "${pin[@]}" "$host" -cfgFile "$cfg" -cfgName bench \
            -skipDefaultFiles -domainIdBase "$2" -verbosity 1 > "$4" 2>&1 &
        echo $! | tee -a "$work/routers"
    else
        startOneWay "$1" "$2" $(($2 + 1)) "$3" "$4"
    fi
    unset LD_PRELOAD QEL_ALLOC_COUNT_FILE
}

# Stops a router with SIGTERM (a command started in the background by a script ignores SIGINT,
# and the service keeps it ignored) and prints how long it took in milliseconds.
stopRouter() { # pid
    local start end
    start=$(date +%s%N)
    kill -TERM "$1" 2>/dev/null || true
    # Started in a command substitution, the router is not this shell's child: `wait` would
    # return at once.
    while kill -0 "$1" 2>/dev/null; do sleep 0.01; done
    end=$(date +%s%N)
    sed -i "/^$1\$/d" "$work/routers"
    echo $(((end - start) / 1000000))
}

# CPU time (user and system) of a process in clock ticks, and its latest allocation count.
cpuTicks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
allocations() { tail -n 1 "$1" 2>/dev/null | awk '{ print $2 }'; }
perSample() { # total rateKSs seconds scale
    awk -v t="$1" -v r="$2" -v s="$3" -v k="$4" 'BEGIN { if (r > 0 && t ~ /^[0-9]+$/) printf "%.3f", t * k / (r * 1000 * s); else print "n/a" }'
}

# Waits the seconds given while counting a process's futex and sendmsg calls ("n/a n/a" where
# perf cannot trace system calls).
syscalls() { # pid seconds output
    if perf stat -x, -e syscalls:sys_enter_futex,syscalls:sys_enter_sendmsg -p "$1" -o "$3.perf" \
        -- sleep "$2" 2> /dev/null; then
        awk -F, '/sys_enter_futex/ { f = $1 } /sys_enter_sendmsg/ { s = $1 }
                 END { print (f == "" ? "n/a" : f), (s == "" ? "n/a" : s) }' "$3.perf" > "$3"
    else
        sleep "$2"
        echo "n/a n/a" > "$3"
    fi
}

rssKiB() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
# "n/a" unless both are numbers and the divisor is not 0.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a ~ /^[0-9.]+$/ && b ~ /^[0-9.]+$/ && b + 0 > 0) printf "%.2f", a / b; else print "n/a" }'; }

status=0
kinds=(forwarder relay adapter service)
throughputKinds=(forwarder relay adapter session service)

# The median of the numbers given ("n/a" among them left out; "n/a" when none is left).
median() {
    printf '%s\n' "$@" | awk '$1 != "n/a" { v[n++] = $1 + 0 }
        END {
            if (n == 0) { print "n/a"; exit }
            for (i = 1; i < n; i++) for (j = i; j > 0 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
            print (n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2)
        }'
}

# Each round measures every kind once, one after the other, so that a change of the machine's
# load shows in all of them (QEL_THROUGHPUT_ROUNDS, default 1); with several rounds the figures
# compared are each kind's medians over them.
throughputPart() {
    local rounds="${QEL_THROUGHPUT_ROUNDS:-1}"
    echo "== throughput (ddsperf reliable keep-all, kS/s; loss in brackets; per routed sample in the"
    echo "   steady state: CPU us / heap allocations / futex and sendmsg calls, the calls counted"
    echo "   where perf may trace system calls; $rounds alternating round(s), load average"
    echo "   $(cut -d' ' -f1-3 /proc/loadavg) at the start)"
    local size kind pid base window cpu0 alloc0 cpu1 alloc1 hz futex sendmsg round label
    local direct directLost pair
    local -A rate lost cpu alloc rates cpus roundRatios
    hz=$(getconf CLK_TCK)
    window=$((duration - 3))
    for size in 16 1024; do
        rates=() cpus=() roundRatios=()
        for ((round = 1; round <= rounds; round++)); do
            label=$size
            [ "$rounds" -eq 1 ] || label="$size/$round"
            throughput "$size" 200 200 "$work/direct.$size"
            read -r direct directLost < <(summarize "$work/direct.$size")
            printf "%-6s direct   %10s\n" "$label" "$direct [$directLost]"
            [ "$directLost" = 0 ] || status=1
            base=202
            for kind in "${throughputKinds[@]}"; do
                pid=$(startRouter "$kind" $base DDSPerfRDataKS "$work/$kind.$size.log")
                sleep 2
                # The publisher starts a second after the subscriber; its first two seconds are left out.
                throughput "$size" $base $((base + 1)) "$work/$kind.$size" &
                sleep 3
                cpu0=$(cpuTicks "$pid"); alloc0=$(allocations "$work/$kind.$size.log.allocs")
                syscalls "$pid" "$window" "$work/$kind.$size.syscalls"
                cpu1=$(cpuTicks "$pid"); alloc1=$(allocations "$work/$kind.$size.log.allocs")
                wait $!
                stopRouter "$pid" > /dev/null
                read -r "rate[$kind]" "lost[$kind]" < <(summarize "$work/$kind.$size")
                cpu[$kind]=$(perSample $((cpu1 - cpu0)) "${rate[$kind]}" "$window" $((1000000 / hz)))
                alloc[$kind]=$(perSample $((${alloc1:-0} - ${alloc0:-0})) "${rate[$kind]}" "$window" 1)
                read -r futex sendmsg < "$work/$kind.$size.syscalls"
                printf "%-6s %-8s %10s  %s us / %s allocations / %s futex / %s sendmsg\n" "$label" \
                    "$kind" "${rate[$kind]} [${lost[$kind]}]" "${cpu[$kind]}" "${alloc[$kind]}" \
                    "$(perSample "$futex" "${rate[$kind]}" "$window" 1)" \
                    "$(perSample "$sendmsg" "${rate[$kind]}" "$window" 1)"
                [ "${lost[$kind]}" = 0 ] || status=1
                rates[$kind]+=" ${rate[$kind]}"
                cpus[$kind]+=" ${cpu[$kind]}"
                base=$((base + 2))
            done
            # The round's own ratios: the medians of separate rounds may come from rounds at
            # different loads.
            for pair in forwarder session; do
                roundRatios[rate.$pair]+=" $(ratio "${rate[service]}" "${rate[$pair]}")"
                roundRatios[cpu.$pair]+=" $(ratio "${cpu[service]}" "${cpu[$pair]}")"
            done
        done
        if [ "$rounds" -gt 1 ]; then
            for kind in "${throughputKinds[@]}"; do
                # Unquoted: the round's figures are the arguments.
                # shellcheck disable=SC2086
                rate[$kind]=$(median ${rates[$kind]})
                # shellcheck disable=SC2086
                cpu[$kind]=$(median ${cpus[$kind]})
                printf "%-6s %-8s median of %s rounds: %s kS/s, %s us per sample\n" "$size" "$kind" \
                    "$rounds" "${rate[$kind]}" "${cpu[$kind]}"
            done
        fi
        # Allocations are compared as counts: Cyclone's reader cache makes about one per sample
        # that waits behind another of its instance, in every router alike.
        printf "%-6s service/forwarder: rate %s, CPU per sample %s, allocations per sample %s against %s\n" \
            "$size" "$(ratio "${rate[service]}" "${rate[forwarder]}")" \
            "$(ratio "${cpu[service]}" "${cpu[forwarder]}")" "${alloc[service]}" "${alloc[forwarder]}"
        printf "%-6s service/session: rate %s, CPU per sample %s\n" "$size" \
            "$(ratio "${rate[service]}" "${rate[session]}")" "$(ratio "${cpu[service]}" "${cpu[session]}")"
        if [ "$rounds" -gt 1 ]; then
            for pair in forwarder session; do
                # Unquoted: the rounds' ratios are the arguments.
                # shellcheck disable=SC2086
                printf "%-6s service/%s, median of the rounds' ratios: rate %s, CPU per sample %s (the rounds, rate/CPU:%s)\n" \
                    "$size" "$pair" "$(median ${roundRatios[rate.$pair]})" \
                    "$(median ${roundRatios[cpu.$pair]})" \
                    "$(paste -d/ <(printf '%s\n' ${roundRatios[rate.$pair]}) \
                        <(printf '%s\n' ${roundRatios[cpu.$pair]}) | awk '{ printf " %s", $0 }')"
            done
        fi
    done
}

# Median and 99th percentile of qel_routing_probe's round trips, pong on $2, ping on $1, as
# "median p99" in $3 ("n/a n/a" when the probe failed); the probe's own line goes to $3.log.
probeRun() { # pingDomain pongDomain output
    "$probe" pong "$2" $((duration + 5)) > /dev/null 2>&1 &
    local pong=$!
    "$probe" ping "$1" "$duration" > "$3.log" 2>&1 || true
    kill -INT "$pong" 2>/dev/null || true
    wait "$pong" 2>/dev/null || true
    awk '/^ping:/ && $3 == "trips" { print $6, $9; found = 1 } END { if (!found) print "n/a n/a" }' \
        "$3.log" > "$3"
}

# Each round measures every kind once, one after the other, so that a change of the machine's
# load shows in all of them; a kind's added round trip is its median less the direct one of the
# same round, and the figures reported are the medians over the rounds.
latencyPart() {
    local rounds="${QEL_LATENCY_ROUNDS:-3}" round kind a pid1 pid2
    local routed=(forwarder listener relay adapter session service)
    echo "== latency (qel_routing_probe round trip median/p99 in us, ping on A, pong on B; $rounds"
    echo "   alternating rounds, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start)"
    # Two loopback hops without DDS: what a hop costs on this machine at its load now.
    printf "  %-9s %s\n" udp "$("$floor" "$duration" | awk '{ printf "%s/%s us (%s round trips)", $6, $9, $4 }')"
    for ((round = 1; round <= rounds; round++)); do
        probeRun 210 210 "$work/lat.direct.$round"
        a=212
        for kind in "${routed[@]}"; do
            if [ "$kind" = service ] || [ "$kind" = session ]; then
                pid1=$(startRouter "$kind" $a both "$work/$kind.ping.log")
                pid2=""
                sleep 2
            else
                # One router per direction, each forwarding one of the probe's topics.
                pid1=$(startOneWay "$kind" $a $((a + 1)) RoutingProbePing "$work/$kind.ping.log")
                pid2=$(startOneWay "$kind" $((a + 1)) $a RoutingProbePong "$work/$kind.pong.log")
                sleep 1
            fi
            probeRun $a $((a + 1)) "$work/lat.$kind.$round"
            stopRouter "$pid1" > /dev/null
            [ -z "$pid2" ] || stopRouter "$pid2" > /dev/null
            a=$((a + 2))
        done
        printf "  round %s:" "$round"
        for kind in direct "${routed[@]}"; do
            printf " %s %s/%s" "$kind" $(cat "$work/lat.$kind.$round")
        done
        printf " (load %s)\n" "$(cut -d' ' -f1 /proc/loadavg)"
    done
    # Per kind: the median over rounds of its round-trip median and p99, and of what it adds to
    # the direct median of its round.
    local summary="$work/lat.summary"
    for kind in direct "${routed[@]}"; do
        for ((round = 1; round <= rounds; round++)); do
            echo "$kind $(cat "$work/lat.$kind.$round") $(cut -d' ' -f1 "$work/lat.direct.$round")"
        done
    done | awk '
        function median(list, n,   i, j, t, v) {
            n = split(list, v, " ")
            for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
            return n == 0 ? "n/a" : (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)
        }
        $2 != "n/a" && $4 != "n/a" { med[$1] = med[$1] " " $2; p99[$1] = p99[$1] " " $3; add[$1] = add[$1] " " ($2 - $4) }
        END { for (k in med) printf "%s %.1f %.1f %.1f\n", k, median(med[k]), median(p99[k]), median(add[k]) }' > "$summary"
    for kind in direct "${routed[@]}"; do
        awk -v k="$kind" '$1 == k { printf "  %-9s median %s us, p99 %s us, adds %s us to the direct median\n", k, $2, $3, $4; found = 1 }
                          END { if (!found) printf "  %-9s n/a (no round trips)\n", k }' "$summary"
    done
    # The target compares the service with the faster of the forwarder's two ways.
    awk '{ med[$1] = $2; p99[$1] = $3; add[$1] = $4 }
         END {
            best = "forwarder"
            if (("listener" in add) && (!("forwarder" in add) || add["listener"] < add["forwarder"])) best = "listener"
            if (!("service" in add) || !(best in add) || add[best] <= 0) { print "  service/forwarder: n/a"; exit }
            printf "  service/forwarder (%s, the faster): added median %.2f, p99 %.2f\n", best,
                   add["service"] / add[best], p99["service"] / p99[best]
            if (("session" in add) && add["session"] > 0)
                printf "  service/session (forwarding on receive on against off): added median %.2f, p99 %.2f\n",
                       add["service"] / add["session"], p99["service"] / p99["session"]
         }' "$summary"
    # The whole round trip through the service against the one through the listener forwarder,
    # round by round (the direct round trip, which the added figures subtract, moves between
    # rounds): the medians of the rounds' ratios.
    for ((round = 1; round <= rounds; round++)); do
        echo "$(cat "$work/lat.service.$round") $(cat "$work/lat.listener.$round")"
    done | awk '
        function median(list, n,   i, j, t, v) {
            n = split(list, v, " ")
            for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
            return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        $1 != "n/a" && $3 != "n/a" && $3 > 0 && $4 > 0 {
            med = med " " $1 / $3; p99 = p99 " " $2 / $4
            rounds = rounds sprintf(" %.2f/%.2f", $1 / $3, $2 / $4)
        }
        END {
            if (med == "") { print "  service/listener round trip: n/a"; exit }
            printf "  service/listener round trip: median %.2f, p99 %.2f (the rounds, median/p99:%s)\n",
                   median(med), median(p99), rounds
        }'
}

overloadPart() {
    echo "== overload (ddsperf 16 B at full speed for ${overloadSeconds} s; router RSS in MiB each second)"
    local base=200 kind pid sub pub series rss first last stopMs lostNow
    for kind in unbounded "${kinds[@]}"; do
        pid=$(startRouter "$kind" $base DDSPerfRDataKS "$work/$kind.overload.log")
        sleep 2
        ddsperf -i $((base + 1)) -D $((overloadSeconds + 5)) sub > "$work/$kind.overload.sub" 2>&1 &
        sub=$!
        sleep 1
        ddsperf -i $base -D $((overloadSeconds + 5)) pub size 16 > /dev/null 2>&1 &
        pub=$!
        series=""
        first=""
        for ((s = 1; s <= overloadSeconds; s++)); do
            sleep 1
            rss=$(rssKiB "$pid")
            series+=" $((rss / 1024))"
            [ $s -eq 5 ] && first=$rss
            last=$rss
        done
        # Stopped while the publisher still runs at full speed.
        stopMs=$(stopRouter "$pid")
        kill -INT "$pub" "$sub" 2>/dev/null || true
        wait "$pub" "$sub" 2>/dev/null || true
        read -r rate lostNow < <(summarize "$work/$kind.overload.sub")
        printf "  %-8s rate %s kS/s, lost %s, RSS growth from second 5 to %s: %s KiB, stop %s ms\n" \
            "$kind" "$rate" "$lostNow" "$overloadSeconds" "$((last - first))" "$stopMs"
        printf "  %-8s RSS:%s\n" "" "$series"
        [ "$lostNow" = 0 ] || status=1
        base=$((base + 2))
    done
}

churnPart() {
    echo "== churn ($churnWriters short-lived publishers over $churnSeconds s; router RSS in KiB)"
    local base=222 kind pid topic topics before after
    for kind in "${kinds[@]}"; do
        topic=RoutingChurn0
        topics=1
        [ "$kind" = service ] && { topic=one; topics=5; }
        pid=$(startRouter "$kind" $base "$topic" "$work/$kind.churn.log")
        sleep 2
        # A warm-up round first, so that what is created once (types, topics, routes) is in the
        # starting figure.
        "$churn" $base 5 20 "$topics" > /dev/null 2>&1 || true
        sleep 2
        before=$(rssKiB "$pid")
        "$churn" $base "$churnSeconds" "$churnWriters" "$topics" > "$work/$kind.churn" 2>&1 || status=1
        sleep 3
        after=$(rssKiB "$pid")
        stopRouter "$pid" > /dev/null
        printf "  %-8s before %s, after %s, growth %s KiB (%s)\n" "$kind" "$before" "$after" \
            "$((after - before))" "$(cat "$work/$kind.churn")"
        base=$((base + 2))
    done
}

for part in "${parts[@]}"; do
    case "$part" in
    throughput) throughputPart ;;
    latency) latencyPart ;;
    overload) overloadPart ;;
    churn) churnPart ;;
    *) echo "unknown part $part (throughput, latency, overload, churn)" >&2; exit 64 ;;
    esac
done
exit $status
