#!/usr/bin/env bash
# The recording service's host measured on ddsperf's traffic:
#
#   record  ddsperf (reliable, keep-all) at 16 B and 1 KiB: first directly (ddsperf pub to ddsperf
#           sub on one domain, taking in its listener, then in a thread woken by a wait set), then
#           to a plain reader of our DDS layer in a process of its own (qel_dds_feed: the
#           recorder's QoS, taking serialized samples as the engine does and dropping them), in a
#           thread woken by a wait set as the recorder's session thread is (the feed no recorder
#           can exceed on this machine and configuration), then in its listener: each against
#           ddsperf's subscriber taking the same way,
#           then into a recording made by qelrecordingservice (record role,
#           XCDR_AUTO, reliable keep-all reader): samples/s recorded (over their reception times),
#           samples lost (sequence gaps), the host's resident memory after warm-up and at the end,
#           and, measured right after by qel_recording_check, bare batched SQLite inserts of the
#           recorded rows themselves: the recorded rate against the bare and the direct ones;
#           and, less sensitive to the machine's load, the rows stored per second of CPU time of the
#           recorder's session thread (which takes and stores every sample) against the bare
#           inserts' rows per second of CPU time; the feed's rate against the bare inserts tells
#           whether the recorder could reach them at all. Then the minimal program a recorder
#           can be (qel_minimal_recorder: a plain Cyclone reader, its taking thread where the
#           session thread runs, inserting the recorded rows by the bare inserts' calls, one per
#           sample taken and one transaction per take) records ddsperf alike: the recorder's rate
#           and rows per CPU second against it, and its own against the bare inserts, tell what
#           taking from DDS at the rate the publisher sends costs any recorder, and what the
#           recorder costs beyond it; and the rows a batch of each, since a row bears its batch's
#           transaction and the recorder's time-range update. The seconds ddsperf's publisher spent
#           held back by the reliable protocol's flow control (its writer waiting for
#           acknowledgements, from its extended statistics), with the recorder and with ddsperf's
#           own subscriber taking after a wait set, and the share of the recording's span in which
#           the session thread ran tell how much of the gap between the two recorded/bare ratios
#           is the publisher's: the session thread idles when nothing has come. Last, two
#           ddsperf publishers at once record into a recording of their own: one writer, held
#           back by its flow control, sends fewer samples than the recorder can store, so that
#           its recorded rate is the publisher's; with two, more arrives than the session thread
#           stores, and the recorded rate and rows per CPU second against the bare inserts of
#           those rows, measured right after, are the recorder's own. The bare inserts
#           are measured twice, one right after the other: on a shared machine the CPU time a row
#           takes changes from a few seconds to the next (at 1 KiB, most of a row's time is
#           copying memory, which the other programs' memory traffic slows), so the two bare
#           figures show how far this round's ratios can be trusted; take the medians of several
#           rounds (-r)
#   replay  a recording of ddsperf publishing at 1 kHz, replayed at rate 1 by qelrecordingservice:
#           the p50, p99 and largest lateness of 1,000 replayed samples against their recorded
#           time offsets (qel_replay_timing), then, as the anchor, the same samples written at
#           the same offsets by a plain Cyclone writer that sleeps in between (qel_paced_writer),
#           measured alike: what this machine's scheduling alone gives
#   pace    ddsperf (16 B, reliable, keep-all) recorded at full speed for the given seconds, then
#           replayed at rate 1 by qelrecordingservice, through an asynchronous writer, to a
#           reliable keep-all subscriber (qel_replay_pace): the replay's duration against the
#           recorded one, the lateness of its samples against their recorded offsets (it grows
#           with every second a replay falls behind), and, less sensitive to the machine's load,
#           the rows per CPU second of the replay's threads against those of the recorder's
#           session thread: its session thread (which paces the samples), the threads that read
#           its rows ahead (three for the one stream, each making every third chunk of rows, so
#           counted as running side by side: all rows over the CPU seconds of any one) and the
#           writer's own thread (which sends what the session thread wrote). A thread at 1 or
#           more keeps the pace of whatever the recorder records on this machine
#   large   one sample of ddsperf's topic of QEL_LARGE_MIB MiB (200 by default) and its dispose,
#           recorded by qelrecordingservice (XCDR_AUTO), then replayed to a subscriber that checks
#           every octet (qel_large_sample): the replay's peak resident memory (its whole process,
#           as the kernel counted it) against the sample's size. Not part of the default parts
#
#   bench/recording/recording_bench.sh [-d seconds of publishing] [-r rounds] [part...]
#
# QEL_BENCH_RECORDER_CPUS (a taskset CPU list, e.g. 6-7) runs the recording service's host, the
# plain reader of the feed and the bare inserts on those CPUs, and the rest (ddsperf, the probes)
# on the other CPUs the script may use: on a shared machine the recorder and its anchor then
# compete with nothing, and their ratios stop moving with the load. The recorder's session
# thread and the bare inserts share the first of those CPUs, the recorder's other threads get
# the others: a processor of a virtual machine may run this work half again as fast as its
# neighbour, or as itself seconds earlier.
#
# Needs the Release build with benchmarks (scripts/build-release.sh -DQEL_BUILD_BENCH=ON);
# QEL_RELEASE names another Release build directory whose qelrecordingservice to measure (e.g.
# one of an older commit, to compare before and after on the same machine; the measuring
# programs stay this tree's). -r runs each part that many times, for medians.
# Domains 230-232 are used, held as the tests hold theirs. Figures vary with the machine's load:
# compare the ratios of one run, not rates across runs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/env.sh"

source "$QEL_ROOT/bench/options.sh"
duration=10
rounds=1
bench_options "$@"
parts=("${arguments[@]}")
[ ${#parts[@]} -gt 0 ] || parts=(record replay pace)

tools="$QEL_ROOT/build/release/bench/recording"
host="${QEL_RELEASE:-$QEL_ROOT/build/release}/apps/qelrecordingservice/qelrecordingservice"
checker="$tools/qel_recording_check"
timing="$tools/qel_replay_timing"
pacer="$tools/qel_replay_pace"
pacedWriter="$tools/qel_paced_writer"
feedReader="$tools/qel_dds_feed"
minimalRecorder="$tools/qel_minimal_recorder"
largeSample="$tools/qel_large_sample"
for exe in "$host" "$checker" "$timing" "$pacer" "$pacedWriter" "$feedReader" "$minimalRecorder" \
           "$largeSample"; do
    [ -x "$exe" ] || { echo "missing $exe (build the Release configuration with benchmarks)" >&2; exit 2; }
done
command -v ddsperf > /dev/null || { echo "ddsperf not found (cyclonedds-tools)" >&2; exit 2; }

pin=()
sessionPin=()
sessionCpu=
recorderRest=
if [ -n "${QEL_BENCH_RECORDER_CPUS:-}" ]; then
    pin=(taskset -c "$QEL_BENCH_RECORDER_CPUS")
    # The CPUs this script may use less the reserved ones, for everything else; the first
    # reserved one; the other reserved ones.
    read -r others sessionCpu recorderRest < <(awk -v mine="$QEL_BENCH_RECORDER_CPUS" '
        function expand(list, into,    n, parts, i, r, c) {
            n = split(list, parts, ",")
            for (i = 1; i <= n; i++) {
                if (split(parts[i], r, "-") == 1) r[2] = r[1]
                for (c = r[1]; c <= r[2]; c++) into[c] = 1
            }
        }
        function joined(set,    c, list) {
            for (c in set) list = list (list == "" ? "" : ",") c
            return list == "" ? "-" : list
        }
        /^Cpus_allowed_list/ {
            expand(mine, taken); expand($2, allowed)
            for (c in allowed) if (!(c in taken)) other[c] = 1
            for (c in taken) if (first == "" || c + 0 < first + 0) first = c
            for (c in taken) if (c != first) rest[c] = 1
            print joined(other), first, joined(rest)
        }' /proc/$$/status)
    [ "$others" != - ] || { echo "QEL_BENCH_RECORDER_CPUS leaves no CPU for the rest" >&2; exit 64; }
    taskset -pc "$others" $$ > /dev/null
    sessionPin=(taskset -c "$sessionCpu")
fi
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

source "$QEL_ROOT/bench/ddsperf.sh"

directDomain=230
recordDomain=231
replayDomain=232
hold_domains $directDomain $recordDomain $replayDomain

# The QoS of ddsperf's data: reliable and keep-all, so that nothing is lost on the way.
qos() { # datareader_qos|datawriter_qos
    echo "<$1><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>" \
         "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></$1>"
}

# A recording service "bench" recording ddsperf's data topic on a domain into a directory.
recordConfig() { # domain workspace output
    cat > "$3" <<XML
<dds><recording_service name="bench">
  <storage><sqlite><storage_format>XCDR_AUTO</storage_format><fileset>
    <workspace_dir>$2</workspace_dir><execution_dir_expression>run</execution_dir_expression>
  </fileset></sqlite></storage>
  <domain_participant name="P"><domain_id>$1</domain_id></domain_participant>
  <session name="S" default_participant_ref="P">
    <topic name="KS"><topic_name>DDSPerfRDataKS</topic_name><registered_type_name>KeyedSeq</registered_type_name>
      $(qos datareader_qos)</topic>
  </session>
</recording_service></dds>
XML
}

# A replay service "bench" replaying the recorded ddsperf data at rate 1 on the recorded domain
# (the table of a recorded stream is named after it); its writer's QoS policies added with
# [policies].
replayConfig() { # domain recording output [policies]
    local writerQos
    writerQos=$(qos datawriter_qos)
    writerQos=${writerQos/<datawriter_qos>/<datawriter_qos>${4:-}}
    cat > "$3" <<XML
<dds><replay_service name="bench">
  <storage><sqlite><database_dir>$2</database_dir></sqlite></storage>
  <playback><rate>1</rate></playback>
  <domain_participant name="P"><domain_id>$1</domain_id></domain_participant>
  <session name="S" default_participant_ref="P">
    <topic name="KS"><topic_name>DDSPerfRDataKS</topic_name><registered_type_name>KeyedSeq</registered_type_name>
      $writerQos</topic>
  </session>
</replay_service></dds>
XML
}

rssKiB() { # pid
    awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0
}

# CPU clock ticks (user and system) of the process's threads named after the session "S", or
# whose names match the pattern.
sessionTicks() { # pid [thread name pattern]
    local total=0 task
    for task in /proc/"$1"/task/*; do
        # shellcheck disable=SC2053 # the pattern is a glob
        [[ "$(cat "$task/comm" 2>/dev/null)" == ${2:-S} ]] || continue
        # utime and stime: the 12th and 13th fields after the command's closing parenthesis.
        total=$((total + $(sed 's/.*) //' "$task/stat" | awk '{ print $12 + $13 }')))
    done
    echo "$total"
}

# How many of the process's threads have names that match the pattern.
threadCount() { # pid pattern
    local count=0 task
    for task in /proc/"$1"/task/*; do
        # shellcheck disable=SC2053 # the pattern is a glob
        [[ "$(cat "$task/comm" 2>/dev/null)" == $2 ]] && count=$((count + 1))
    done
    echo "$count"
}

# Records ddsperf publishing `size` bytes for `duration` seconds, by `publishers` processes at
# once (1 by default); prints the host's resident memory after 2 s of publishing and at the end,
# in KiB, the CPU seconds its session thread spent meanwhile and the seconds the (first)
# publisher was held back by flow control.
recordRun() { # size workspace [domain] [publishers]
    local size=$1 dir=$2 domain=${3:-$recordDomain} publishers=${4:-1}
    mkdir -p "$dir"
    recordConfig "$domain" "$dir" "$dir/record.xml"
    "${pin[@]}" "$host" record -cfgFile "$dir/record.xml" -cfgName bench -verbosity ERROR > "$dir/host.log" 2>&1 &
    local service=$!
    sleep 2
    pinSessionThread "$service"
    local ticks; ticks=$(sessionTicks "$service")
    local pubs=() i
    for ((i = 1; i <= publishers; ++i)); do
        ddsperf -X -i "$domain" -D "$duration" pub size "$size" > "$dir/pub$i.log" 2>&1 &
        pubs+=($!)
    done
    sleep 3
    local warm; warm=$(rssKiB "$service")
    wait "${pubs[@]}" || true
    sleep 2 # what the recorder still holds reaches the storage
    local end; end=$(rssKiB "$service")
    ticks=$(($(sessionTicks "$service") - ticks))
    kill -INT "$service"
    wait "$service" || true
    echo "$warm $end $(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { print t / hz }')" \
         "$(heldBack "$dir/pub1.log")"
}

# With QEL_BENCH_RECORDER_CPUS, moves the process's session thread "S" (or the thread named
# [name]) to the first of them and its other threads to the others.
pinSessionThread() { # pid [name]
    [ -n "$sessionCpu" ] || return 0
    local task
    for task in /proc/"$1"/task/*; do
        if [ "$(cat "$task/comm" 2>/dev/null)" = "${2:-S}" ]; then
            taskset -pc "$sessionCpu" "${task##*/}" > /dev/null
        elif [ "$recorderRest" != - ]; then
            taskset -pc "$recorderRest" "${task##*/}" > /dev/null
        fi
    done
}

# Waits until the program started as `pid` printed "ready" into its output; when it ended
# first, says so with its output and fails.
awaitReady() { # pid output name
    until grep -q ready "$2" 2>/dev/null; do
        kill -0 "$1" 2>/dev/null || { echo "$3 failed: $(cat "$2")" >&2; return 1; }
        sleep 0.1
    done
}

# What a plain reader of our DDS layer takes of ddsperf publishing `size` bytes for `duration`
# seconds: its rate in kS/s, the samples it lost and its samples per CPU second.
feedRun() { # size waitset|listener
    local out="$work/feed_$1_$2.log"
    "${pin[@]}" "$feedReader" "$recordDomain" $((duration + 10)) "$2" > "$out" 2>&1 &
    local reader=$!
    awaitReady "$reader" "$out" qel_dds_feed || return 0
    sleep 2 # discovery, as the recorder gets it
    ddsperf -i "$recordDomain" -D "$duration" pub size "$1" > /dev/null 2>&1 || true
    wait "$reader" || true
    awk '/^rows/ { print $4 / 1000, $6, $8 }' "$out"
}

# The minimal program (qel_minimal_recorder) recording ddsperf publishing `size` bytes for
# `duration` seconds into rows of the recording in `dir`, its taking thread where the recorder's
# session thread runs: its rate in kS/s, its kS per CPU second of that thread, its rows per take
# and the seconds its publisher was held back by flow control.
minimalRun() { # size dir
    local out="$work/minimal_$1.log"
    "${pin[@]}" "$minimalRecorder" "$recordDomain" "$2" "DDSPerfRDataKS@$recordDomain" \
        $((duration + 10)) > "$out" 2>&1 &
    local recorder=$!
    awaitReady "$recorder" "$out" qel_minimal_recorder || return 0
    pinSessionThread "$recorder" take
    sleep 2 # discovery, as the recorder gets it
    ddsperf -X -i "$recordDomain" -D "$duration" pub size "$1" > "$work/minimal_pub_$1.log" 2>&1 || true
    wait "$recorder" || true
    rm -f "$2/../minimal.db"
    echo "$(awk '/^rows/ { print $4 / 1000, $6 / 1000, $8 }' "$out")" \
         "$(heldBack "$work/minimal_pub_$1.log")"
}

record() {
    echo "== record: ddsperf (reliable, keep-all) for $duration s, recorded with XCDR_AUTO"
    for size in 16 1024; do
        throughput "$size" "$directDomain" "$directDomain" "$work/direct_$size.log"
        read -r direct directLost < <(summarize "$work/direct_$size.log")
        throughput "$size" "$directDomain" "$directDomain" "$work/waited_$size.log" waitset \
                   "$work/waited_pub_$size.log"
        read -r waited waitedLost < <(summarize "$work/waited_$size.log")
        local waitedHeld; waitedHeld=$(heldBack "$work/waited_pub_$size.log")
        read -r feed feedLost feedCpu < <(feedRun "$size" waitset)
        read -r heard heardLost _ < <(feedRun "$size" listener)
        rm -rf "$work/rec_$size" # of an earlier round
        read -r warm end cpu held < <(recordRun "$size" "$work/rec_$size")
        local line
        line=$("${sessionPin[@]}" "$checker" "$work/rec_$size/run" "DDSPerfRDataKS@$recordDomain" 3)
        read -r _ rows _ rate _ lost _ stored _ bare _ bareCpu _ bare2 _ bareCpu2 _ batch <<< "$line"
        read -r minimal minimalCpu minimalBatch minimalHeld < <(minimalRun "$size" "$work/rec_$size/run")
        awk -v s="$size" -v d="$direct" -v dl="$directLost" -v n="$rows" -v r="$rate" \
            -v l="$lost" -v b="$bare" -v z="$stored" -v w="$warm" -v e="$end" -v c="$cpu" \
            -v bc="$bareCpu" -v b2="$bare2" -v bc2="$bareCpu2" -v f="$feed" -v fl="$feedLost" \
            -v fc="$feedCpu" -v dw="$waited" -v dwl="$waitedLost" -v h="$heard" -v hl="$heardLost" \
            -v ph="$held" -v wh="$waitedHeld" -v du="$duration" -v bt="$batch" \
            -v m="$minimal" -v mc="$minimalCpu" -v mb="$minimalBatch" -v mh="$minimalHeld" \
            'BEGIN {
            printf "%5d B: direct %.1f kS/s (lost %d), taken after a wait set %.1f kS/s (lost %d);" \
                   " feed to a plain reader of our DDS layer after a wait set %.1f kS/s (lost %d," \
                   " %.1f kS per CPU second of its thread), in its listener %.1f kS/s (lost %d);" \
                   " feed/direct %.2f, like for like: wait set %.2f, listener %.2f;" \
                   " recorded %d samples at %.1f kS/s, lost %d, recorded/feed %.2f;" \
                   " bare inserts of the %d B rows %.1f kS/s; recorded/bare %.2f, feed/bare %.2f," \
                   " recorded/direct %.2f, recorded/min(bare, direct) %.2f;" \
                   " per CPU second: session thread %.1f kS, bare %.1f kS," \
                   " ratio %.2f; the bare inserts again at once: %.1f kS/s, %.1f kS per CPU" \
                   " second, recorded/bare %.2f, per CPU second %.2f;" \
                   " the publisher held back by flow control %s s of %d s (with ddsperf'"'"'s" \
                   " subscriber after a wait set %s s), the session thread busy %.0f%% of the" \
                   " recording'"'"'s span, %.0f rows a batch;" \
                   " the minimal recorder %.1f kS/s, %.1f kS per CPU second of its taking thread," \
                   " %.0f rows a take, its publisher held back %s s; recorded/minimal %.2f, per" \
                   " CPU second %.2f; minimal/bare %.2f, per CPU second %.2f;" \
                   " recorder RSS %d KiB after warm-up, %d KiB at the end\n",
                   s, d, dl, dw, dwl, f, fl, fc / 1000, h, hl, f / d, f / dw, h / d, n, r / 1000,
                   l, r / 1000 / f, z, b / 1000, r / b, f * 1000 / b, r / 1000 / d,
                   r / 1000 / (b / 1000 < d ? b / 1000 : d), n / c / 1000, bc / 1000, n / c / bc,
                   b2 / 1000, bc2 / 1000, r / b2, n / c / bc2, ph, du, wh, 100 * c * r / n, bt,
                   m, mc, mb, mh, r / 1000 / m, n / c / 1000 / mc, m * 1000 / b, mc * 1000 / bc,
                   w, e }'
        rm -rf "$work/rec2_$size"
        read -r _ _ cpu held < <(recordRun "$size" "$work/rec2_$size" "$recordDomain" 2)
        line=$("${sessionPin[@]}" "$checker" "$work/rec2_$size/run" "DDSPerfRDataKS@$recordDomain" 3)
        read -r _ rows _ rate _ lost _ _ _ bare _ bareCpu _ bare2 _ bareCpu2 _ batch <<< "$line"
        awk -v s="$size" -v n="$rows" -v r="$rate" -v l="$lost" -v c="$cpu" -v bt="$batch" \
            -v ph="$held" -v b="$bare" -v bc="$bareCpu" -v b2="$bare2" -v bc2="$bareCpu2" 'BEGIN {
            printf "%5d B, two publishers: recorded %d samples at %.1f kS/s, lost %d, %.1f kS" \
                   " per CPU second of the session thread, %.0f rows a batch, the first" \
                   " publisher held back %s s; bare inserts %.1f kS/s, %.1f kS per CPU second:" \
                   " recorded/bare %.2f, per CPU second %.2f; the bare inserts again at once:" \
                   " recorded/bare %.2f, per CPU second %.2f\n",
                   s, n, r / 1000, l, n / c / 1000, bt, ph, b / 1000, bc / 1000, r / b,
                   n / c / bc, r / b2, n / c / bc2 }'
    done
}

replay() {
    echo "== replay: 1,000 samples recorded at 1 kHz, replayed at rate 1"
    local dir="$work/timing"
    rm -rf "$dir" # of an earlier round
    mkdir -p "$dir"
    recordConfig "$replayDomain" "$dir" "$dir/record.xml"
    "${pin[@]}" "$host" record -cfgFile "$dir/record.xml" -cfgName bench -verbosity ERROR > "$dir/record.log" 2>&1 &
    local service=$!
    sleep 2
    ddsperf -i "$replayDomain" -D 2 pub 1000Hz > /dev/null 2>&1 || true
    sleep 1
    kill -INT "$service"
    wait "$service" || true

    "$timing" "$replayDomain" "$dir/run" "DDSPerfRDataKS@$replayDomain" 1000 60 > "$dir/timing.log" 2>&1 &
    local probe=$!
    until grep -q ready "$dir/timing.log" 2>/dev/null; do sleep 0.1; done
    replayConfig "$replayDomain" "$dir/run" "$dir/replay.xml"
    "${pin[@]}" "$host" replay -cfgFile "$dir/replay.xml" -cfgName bench -verbosity ERROR > "$dir/replay.log" 2>&1 &
    local player=$!
    wait "$probe" || true
    kill -INT "$player" 2>/dev/null || true
    wait "$player" || true
    echo "lateness against the recorded offsets (us):"
    grep -v ready "$dir/timing.log"

    "$timing" "$replayDomain" "$dir/run" "DDSPerfRDataKS@$replayDomain" 1000 60 > "$dir/anchor.log" 2>&1 &
    probe=$!
    until grep -q ready "$dir/anchor.log" 2>/dev/null; do sleep 0.1; done
    "$pacedWriter" "$replayDomain" "$dir/run" "DDSPerfRDataKS@$replayDomain" 1000 || true
    wait "$probe" || true
    echo "anchor, the same samples from a plain Cyclone writer sleeping to their offsets (us):"
    grep -v ready "$dir/anchor.log"
}

pace() {
    echo "== pace: ddsperf (16 B, reliable, keep-all) recorded at full speed for $duration s," \
         "replayed at rate 1"
    local dir="$work/pace"
    rm -rf "$dir"
    local recordCpu
    read -r _ _ recordCpu _ < <(recordRun 16 "$dir" "$replayDomain")
    "$pacer" "$replayDomain" "$dir/run" "DDSPerfRDataKS@$replayDomain" $((duration * 10 + 60)) \
        > "$dir/pace.log" 2>&1 &
    local probe=$!
    awaitReady "$probe" "$dir/pace.log" qel_replay_pace || return 0
    # The session thread paces and hands the samples over; the writer's thread sends them.
    replayConfig "$replayDomain" "$dir/run" "$dir/replay.xml" \
        "<publish_mode><kind>ASYNCHRONOUS_PUBLISH_MODE_QOS</kind></publish_mode>"
    "${pin[@]}" "$host" replay -cfgFile "$dir/replay.xml" -cfgName bench -verbosity ERROR > "$dir/replay.log" 2>&1 &
    local player=$!
    # The replay stops by itself once it has published everything: the time of its session
    # thread, of the threads that read its rows ahead and of its writer's thread, is read until
    # then.
    local ticks=0 aheadTicks=0 aheadThreads=0 writerTicks=0 now
    while kill -0 "$probe" 2>/dev/null; do
        now=$(sessionTicks "$player")
        [ "$now" -lt "$ticks" ] || ticks=$now
        now=$(sessionTicks "$player" 'qRsReadAhead*')
        [ "$now" -lt "$aheadTicks" ] || aheadTicks=$now
        now=$(threadCount "$player" 'qRsReadAhead*')
        [ "$now" -lt "$aheadThreads" ] || aheadThreads=$now
        now=$(sessionTicks "$player" 'qDdsAsyncPub*')
        [ "$now" -lt "$writerTicks" ] || writerTicks=$now
        sleep 0.1
    done
    wait "$probe" || true
    kill -INT "$player" 2>/dev/null || true
    wait "$player" || true
    local line replayed recorded
    line=$(grep -v ready "$dir/pace.log")
    read -r _ replayed _ recorded _ <<< "$line"
    echo "$line"
    awk -v n="$recorded" -v m="$replayed" -v rc="$recordCpu" -v t="$ticks" -v a="$aheadTicks" \
        -v k="$aheadThreads" -v w="$writerTicks" -v hz="$(getconf CLK_TCK)" 'BEGIN {
        printf "per CPU second of the session thread: recorder %.1f kS, replay %.1f kS," \
               " replay/recorder %.2f", n / rc / 1000, m / (t / hz) / 1000,
               m / (t / hz) / (n / rc)
        if (a > 0) {
            printf "; of the %d threads reading the rows ahead, side by side: %.1f kS," \
                   " replay/recorder %.2f", k, k * m / (a / hz) / 1000, k * m / (a / hz) / (n / rc)
        }
        if (w > 0) {
            printf "; of the writer'"'"'s thread: %.1f kS, replay/recorder %.2f",
                   m / (w / hz) / 1000, m / (w / hz) / (n / rc)
        }
        printf "\n" }'
}

large() {
    local mib=${QEL_LARGE_MIB:-200}
    echo "== large: one sample of $mib MiB and its dispose, recorded, then replayed at rate 1"
    local dir="$work/large"
    rm -rf "$dir"
    mkdir -p "$dir"
    recordConfig "$replayDomain" "$dir" "$dir/record.xml"
    "${pin[@]}" "$host" record -cfgFile "$dir/record.xml" -cfgName bench -verbosity ERROR > "$dir/record.log" 2>&1 &
    local service=$!
    "$largeSample" publish "$replayDomain" "$mib" || { echo "the publisher failed" >&2; return; }
    kill -INT "$service"
    wait "$service" || true

    "$largeSample" take "$replayDomain" "$mib" 300 > "$dir/take.log" 2>&1 &
    local probe=$!
    until grep -q ready "$dir/take.log" 2>/dev/null; do
        kill -0 "$probe" 2>/dev/null || { echo "the subscriber failed: $(cat "$dir/take.log")" >&2; return; }
        sleep 0.1
    done
    replayConfig "$replayDomain" "$dir/run" "$dir/replay.xml"
    local line
    line=$("${pin[@]}" "$largeSample" peak "$host" replay -cfgFile "$dir/replay.xml" -cfgName bench \
        -verbosity ERROR 2> "$dir/replay.log" | tail -1)
    wait "$probe" || true
    grep -v ready "$dir/take.log"
    echo "$line"
    awk -v m="$mib" -v l="$line" 'BEGIN {
        split(l, f, " ")
        printf "replay peak / sample: %.2f (%.0f MB resident for a sample of %.0f MB)\n",
               f[2] / (m * 1024), f[2] * 1024 / 1e6, m * 1048576 / 1e6 }'
}

for round in $(seq "$rounds"); do
    [ "$rounds" -eq 1 ] || echo "== round $round of $rounds"
    for part in "${parts[@]}"; do
        "$part"
    done
done
