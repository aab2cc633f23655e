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
#   anchor   application -> minimal re-publisher (qel_persist_anchor: takes the serialized samples
#            and writes them again from a TRANSIENT_LOCAL keep-last-1 writer, batched) -> on-line
#            reader: the least any persistence service must do per sample in memory;
#   memory   application -> service -> on-line reader: the samples/s re-published by the service
#            (in memory) that the reader gets, counted apart from the application's own copies;
#   storage  the same with the service's storage; then the rows it stored are inserted again,
#            by bare batched SQLite calls (storage's floor) and through the writer-history store
#            the service uses, in transactions of the same size with the same synchronous and
#            journal settings: what the store's own code costs beside SQLite. The service's group
#            commits as many rows per transaction as those (`writer_checkpoint_volume`, within a
#            second by `writer_checkpoint_period`); QEL_BENCH_CHECKPOINT_VOLUME=1 measures the
#            default instead, one transaction per batch the service re-publishes.
# A rate is the samples over the time from the application's first write to the reader's last
# new sample; every run must deliver all samples (zero loss) or the bench fails. The application's
# own publish rate is printed beside each. For the re-publishers (anchor, memory, storage) also,
# per sample, over the run (the process's start left out): CPU time, heap allocations (counted by
# the preloaded libqel_alloc_count.so) and futex and sendmsg calls (where perf may trace system
# calls; its task clock then gives the CPU time, else the process's clock ticks do). Then the
# ratios: the service's CPU per sample against the anchor's (with storage, against the anchor's
# plus a bare insert's per row), the application's rate with the service against its floor rate.
# Last, in as many rounds, a late joiner's time to get `samples` persisted samples from the
# anchor, and from the service in memory, with storage, and with storage and the samples' bytes
# out of memory (`writer_in_memory_state` false, "paged": read back from storage in batches of
# `late_joiner_read_batch`, default 20000), against the anchor's, and the re-publisher's resident
# memory once it holds them. One round's
# ratios move with what else the machine does at that moment (a late joiner's time by half and
# more); the summary gives each ratio's median over the rounds.
#
#
#   bench/persistence/persistence_bench.sh side [storage] [samples] [rounds]
#
# runs the service (in memory, or with `storage`) and the anchor side by side instead, each pinned
# to a CPU of its own (QEL_BENCH_CPUS, default "0 1"; the applications on QEL_BENCH_APP_CPUS,
# default the others), the two CPUs swapped every round, so that what the machine does meanwhile
# falls on both alike: unpinned, each process runs on whichever processor is free, and the
# processors of a virtual machine may run the same work at speeds of their own. Each round prints
# the service's CPU per re-published sample against the anchor's (with storage, against the
# anchor's plus a bare insert's per row, the rows the service stored inserted again right after
# on the anchor's CPU), at 16 B and 1 KiB, and a late joiner's time to get `samples` samples of
# 16 B from the service against its time from the anchor; then each ratio's median over the
# rounds.
#
# Uses the Release build with benchmarks (scripts/build-release.sh -DQEL_BUILD_BENCH=ON), or the
# one QEL_BENCH_BUILD names. Domain ids are held through the tests' lock files, so that no test
# running meanwhile shares them. Compare the figures of one run, not across runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"

side=0
sideMode=memory
if [ "${1:-}" = side ]; then
    side=1
    shift
    if [ "${1:-}" = storage ]; then
        sideMode=storage
        shift
    fi
fi
n="${1:-100000}"
rounds="${2:-3}"
build="${QEL_BENCH_BUILD:-$QEL_ROOT/build/release}"
host="$build/apps/qelpersistenceservice/qelpersistenceservice"
app="$build/bench/persistence/qel_persist_bench"
anchor="$build/bench/persistence/qel_persist_anchor"
bare="$build/bench/persistence/qel_persist_bare_inserts"
allocCount="$build/bench/routing/libqel_alloc_count.so"
for exe in "$host" "$app" "$anchor" "$bare" "$allocCount"; do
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
# "storage" or "paged" (its samples' bytes out of memory): the synchronous and journal settings
# and the transaction size the bare inserts use.
checkpointVolume="${QEL_BENCH_CHECKPOINT_VOLUME:-1000}"
config() {
    local storage="" checkpoints=""
    if [ "$2" = storage ] || [ "$2" = paged ]; then
        mkdir -p "$3"
        storage="<persistent_storage><filesystem><directory>$3</directory><synchronization>OFF</synchronization><journal_mode>MEMORY</journal_mode></filesystem></persistent_storage>"
        checkpoints="<writer_checkpoint_volume>$checkpointVolume</writer_checkpoint_volume><writer_checkpoint_period>1000</writer_checkpoint_period>"
    fi
    if [ "$2" = paged ]; then
        checkpoints="$checkpoints<writer_in_memory_state>false</writer_in_memory_state>"
    fi
    echo "<dds><persistence_service name=\"bench\">$storage<participant name=\"p\"><domain_id>$1</domain_id><persistence_group name=\"all\" filter=\"*\">$checkpoints</persistence_group></participant></persistence_service></dds>" > "$work/$1.xml"
}

# Starts the re-publisher on domain $1 (pid in `repPid`, its running count of allocations in
# $work/allocs unless `counting` is 0): the service ($2 memory or storage, in the directory $3), or
# the anchor of topic $3 ($2 anchor).
counting=1
start_republisher() {
    local log="$work/republisher.$1.log"
    local preload=()
    rm -f "$work/allocs"
    [ "$counting" = 0 ] || preload=(env LD_PRELOAD="$allocCount" QEL_ALLOC_COUNT_FILE="$work/allocs")
    if [ "$2" = anchor ]; then
        "${preload[@]}" "$anchor" "$1" "$3" > "$log" 2>&1 &
    else
        config "$@"
        "${preload[@]}" "$host" -cfgFile "$work/$1.xml" -cfgName bench > "$log" 2>&1 &
    fi
    repPid=$!
    for _ in $(seq 100); do grep -q running "$log" && return 0; sleep 0.1; done
    echo "the $2 re-publisher did not start:" >&2; cat "$log" >&2; exit 1
}

stop_republisher() {
    kill -INT "$repPid"; wait "$repPid" || true
}

fail() { echo "$*" >&2; exit 1; }

# The re-publisher's allocations so far, once its counter wrote them after this call began.
allocations_now() {
    local before lines
    before=$(wc -l < "$work/allocs" 2>/dev/null || echo 0)
    for _ in $(seq 30); do
        sleep 0.1
        lines=$(wc -l < "$work/allocs" 2>/dev/null || echo 0)
        if [ "$lines" -gt "$before" ]; then
            tail -n 1 "$work/allocs" | awk '{ print $2 }'
            return 0
        fi
    done
    echo n/a
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$repPid/stat"; }

# Starts counting what the re-publisher spends: clock ticks, allocations and, where perf may trace
# system calls, its task clock and futex and sendmsg calls.
measure_begin() {
    alloc0=$(allocations_now)
    ticks0=$(cpu_ticks)
    : > "$work/perf"
    perf stat -x, -e task-clock,syscalls:sys_enter_futex,syscalls:sys_enter_sendmsg \
        -p "$repPid" -o "$work/perf" 2> /dev/null &
    perfPid=$!
}

# Stops counting and sets `spent` to "cpu-us allocations futex sendmsg" per sample ("n/a" where
# a figure is missing).
measure_end() {
    local ticks1 alloc1
    ticks1=$(cpu_ticks)
    kill -INT "$perfPid" 2> /dev/null || true
    wait "$perfPid" 2> /dev/null || true
    alloc1=$(allocations_now)
    spent=$(awk -F, -v n="$n" -v ticks=$((ticks1 - ticks0)) -v hz="$(getconf CLK_TCK)" \
        -v a0="$alloc0" -v a1="$alloc1" '
        function per(x, scale) { return x ~ /^[0-9.]+$/ ? sprintf("%.2f", x * scale / n) : "n/a" }
        $3 == "task-clock" { clock = $1 }
        $3 == "syscalls:sys_enter_futex" { futex = $1 }
        $3 == "syscalls:sys_enter_sendmsg" { sendmsg = $1 }
        END {
            cpu = clock ~ /^[0-9.]+$/ ? per(clock, 1000) : per(ticks, 1e6 / hz)
            allocs = a0 ~ /^[0-9]+$/ && a1 ~ /^[0-9]+$/ ? per(a1 - a0, 1) : "n/a"
            print cpu, allocs, per(futex, 1), per(sendmsg, 1)
        }' "$work/perf")
}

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

# A run through the re-publisher $2 (anchor, memory or storage, the latter in the directory $3)
# on domain $1 with payload size $4. Sets `rate`, `appRate` and `spent`.
republished_run() {
    local durability=transient
    [ "$2" = storage ] && durability=persistent
    start_republisher "$1" "$2" "$3"
    measure_begin
    run "$1" "$4" 1 other 2 "$durability"
    measure_end
    stop_republisher
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a ~ /^[0-9.]+$/ && b > 0) printf "%.2f", a / b; else print "n/a" }'; }

# Every round's ratios by name, for the summary's medians.
declare -A ratios
note_ratio() { ratios[$1]="${ratios[$1]:-} $2"; }
median() {
    tr ' ' '\n' <<< "$1" | { grep -E '^[0-9.]+$' || true; } | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2];
                                  else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# "cpu-us allocations futex sendmsg" per sample, labelled.
per_sample() {
    set -- $1
    echo "$1 us cpu / $2 allocations / $3 futex / $4 sendmsg per sample"
}

# Starts the re-publisher $2 (memory or storage: the service, storing in the new directory $3;
# anchor: the anchor of topic $3) on domain $1, pinned to CPU $4; its pid in `pinnedPid`.
start_pinned() {
    local log="$work/pinned.$1.log"
    if [ "$2" = anchor ]; then
        taskset -c "$4" "$anchor" "$1" "$3" > "$log" 2>&1 &
    else
        config "$1" "$2" "$3"
        taskset -c "$4" "$host" -cfgFile "$work/$1.xml" -cfgName bench > "$log" 2>&1 &
    fi
    pinnedPid=$!
    for _ in $(seq 100); do grep -q running "$log" && return 0; sleep 0.1; done
    echo "the $2 re-publisher did not start:" >&2; cat "$log" >&2; exit 1
}

stop_pinned() {
    kill -INT "$1"; wait "$1" || true
}

pid_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The rows the service stored in directory $1 inserted again (on CPU $2 when given): by bare
# batched SQLite calls and through the service's writer-history store, "rows/s rows/cpu-s" of
# each. The directory goes afterwards.
insert_again() {
    local history pin=()
    history=$(ls "$1"/PSWH*.db 2>/dev/null | head -1)
    [ -n "$history" ] || fail "the service stored no writer history in $1"
    [ -z "${2:-}" ] || pin=(taskset -c "$2")
    mkdir "$work/inserts"
    "${pin[@]}" "$bare" "$history" "$work/inserts" 2
    rm -rf "$1" "$work/inserts"
}

# CPU microseconds per row, from rows per CPU second.
cpu_us_per_row() { awk -v r="$1" 'BEGIN { printf "%.2f", (r > 0 ? 1e6 / r : 0) }'; }

# CPU microseconds per sample of the `n` samples, from clock ticks.
us_per_sample() { awk -v t="$1" -v hz="$(getconf CLK_TCK)" -v n="$n" 'BEGIN { printf "%.2f", t * 1e6 / hz / n }'; }

# One side-by-side round: the service (`sideMode`) on CPU $1, the anchor on CPU $2, on the
# domains `serviceDomain` and `anchorDomain`.
side_round() {
    local serviceCpu=$1 anchorCpu=$2 size service anchorPid t0 a0 d pids got last seconds
    local store="$work/side.store" servicePer anchorPer again bareCpu barePer=0 anchorText
    local kind=transient # what the applications write: a service with storage keeps persistent data
    [ "$sideMode" = memory ] || kind=persistent
    local -A cpu joined
    for size in 16 1024; do
        rm -rf "$store"
        start_pinned "$serviceDomain" "$sideMode" "$store" "$serviceCpu"; service=$pinnedPid
        start_pinned "$anchorDomain" anchor Bench "$anchorCpu"; anchorPid=$pinnedPid
        t0=$(pid_ticks "$service") a0=$(pid_ticks "$anchorPid")
        pids=()
        for d in "$serviceDomain" "$anchorDomain"; do
            taskset -c "$appCpus" "$app" receive "$d" Bench "$n" other > "$work/receive.$d" &
            pids+=($!)
            taskset -c "$appCpus" "$app" send "$d" Bench "$n" "$size" 2 "$kind" > /dev/null &
            pids+=($!)
        done
        for d in "${pids[@]}"; do wait "$d" || true; done
        cpu[service]=$(($(pid_ticks "$service") - t0)) cpu[anchor]=$(($(pid_ticks "$anchorPid") - a0))
        stop_pinned "$service"; stop_pinned "$anchorPid"
        for d in "$serviceDomain" "$anchorDomain"; do
            read -r last got < "$work/receive.$d"
            [ "$got" = "$n" ] || fail "a reader on domain $d got $got of $n ($size B)"
        done
        servicePer=$(us_per_sample "${cpu[service]}") anchorPer=$(us_per_sample "${cpu[anchor]}")
        anchorText="anchor $anchorPer us"
        if [ "$sideMode" = storage ]; then
            again=$(insert_again "$store" "$anchorCpu")
            read -r _ bareCpu _ <<< "$again"
            barePer=$(cpu_us_per_row "$bareCpu")
            anchorText="$anchorText + bare insert $barePer us"
        fi
        ratioCpu=$(ratio "$servicePer" "$(awk -v a="$anchorPer" -v b="$barePer" 'BEGIN { print a + b }')")
        echo "  $size B: cpu per sample, service $servicePer us, $anchorText: $ratioCpu"
        note_ratio "side.cpu.$size" "$ratioCpu"
    done
    rm -rf "$store"
    start_pinned "$serviceDomain" "$sideMode" "$store" "$serviceCpu"; service=$pinnedPid
    start_pinned "$anchorDomain" anchor Late "$anchorCpu"; anchorPid=$pinnedPid
    pids=()
    for d in "$serviceDomain" "$anchorDomain"; do
        taskset -c "$appCpus" "$app" send "$d" Late "$n" 16 1 "$kind" > /dev/null &
        pids+=($!)
    done
    for d in "${pids[@]}"; do wait "$d" || fail "the late joiner's samples were not all acknowledged"; done
    taskset -c "$appCpus" "$app" join "$serviceDomain" Late "$n" transient > "$work/join.service" &
    pids=($!)
    taskset -c "$appCpus" "$app" join "$anchorDomain" Late "$n" transient_local > "$work/join.anchor" &
    pids+=($!)
    for d in "${pids[@]}"; do wait "$d" || true; done
    stop_pinned "$service"; stop_pinned "$anchorPid"
    for d in service anchor; do
        read -r seconds got _ < "$work/join.$d"
        [ "$got" = "$n" ] || fail "the late joiner lost samples of the $d"
        joined[$d]=$seconds
    done
    ratioLate=$(ratio "${joined[service]}" "${joined[anchor]}")
    echo "  late joiner: service ${joined[service]} s, anchor ${joined[anchor]} s: $ratioLate"
    note_ratio side.late "$ratioLate"
}

if [ "$side" = 1 ]; then
    read -r -a sideCpus <<< "${QEL_BENCH_CPUS:-0 1}"
    [ "${#sideCpus[@]}" = 2 ] || fail "QEL_BENCH_CPUS names two CPUs"
    appCpus="${QEL_BENCH_APP_CPUS:-$(seq 0 $(($(nproc) - 1)) | grep -vx -e "${sideCpus[0]}" -e "${sideCpus[1]}" | paste -sd,)}"
    reserve_domain; serviceDomain=$reserved
    reserve_domain; anchorDomain=$reserved
    echo "$n samples, $rounds rounds side by side on CPUs ${sideCpus[*]} (applications on $appCpus)," \
         "the service $([ "$sideMode" = storage ] && echo "with storage" || echo "in memory");" \
         "ratios are the service's to the anchor's; $(uptime)"
    for round in $(seq "$rounds"); do
        first=${sideCpus[$((round % 2))]} second=${sideCpus[$(((round + 1) % 2))]}
        echo "round $round, service on CPU $first, anchor on CPU $second, load $(cut -d' ' -f1-3 /proc/loadavg):"
        side_round "$first" "$second"
    done
    echo "medians over $rounds rounds: cpu per sample 16 B $(median "${ratios[side.cpu.16]}")," \
         "1 KiB $(median "${ratios[side.cpu.1024]}"); late joiner's time $(median "${ratios[side.late]}");" \
         "$(uptime)"
    exit 0
fi

reserve_domain; domain=$reserved
echo "$n samples, $rounds rounds; with storage, a checkpoint every $checkpointVolume rows (or 1 s)"
for size in 16 1024; do
    for round in $(seq "$rounds"); do
        run "$domain" "$size" 1 app 1 transient
        direct=$rate directApp=$appRate
        run "$domain" "$size" 2 app 2 transient
        floor=$rate floorApp=$appRate
        republished_run "$domain" anchor Bench "$size"
        anchorRate=$rate anchorApp=$appRate anchorSpent=$spent
        republished_run "$domain" memory "" "$size"
        memory=$rate memoryApp=$appRate memorySpent=$spent
        storageDir="$work/storage.$size.$round"
        republished_run "$domain" storage "$storageDir" "$size"
        storage=$rate storageApp=$appRate storageSpent=$spent
        again=$(insert_again "$storageDir")
        read -r bareRate bareCpu storeRate storeCpu <<< "$again"
        anchorCpu=${anchorSpent%% *} memoryCpu=${memorySpent%% *} storageCpu=${storageSpent%% *}
        bareCpuPerRow=$(cpu_us_per_row "$bareCpu")
        echo "$size B round $round, load $(cut -d' ' -f1 /proc/loadavg):"
        echo "  direct  received $direct/s, app $directApp/s"
        echo "  floor   received $floor/s ($(ratio "$floor" "$direct")x direct), app $floorApp/s"
        echo "  anchor  re-published $anchorRate/s ($(ratio "$anchorRate" "$direct")x direct), app $anchorApp/s;" \
             "$(per_sample "$anchorSpent")"
        echo "  memory  re-published $memory/s ($(ratio "$memory" "$direct")x direct, $(ratio "$memory" "$anchorRate")x anchor)," \
             "app $memoryApp/s; $(per_sample "$memorySpent")"
        echo "  storage re-published $storage/s ($(ratio "$storage" "$direct")x direct, $(ratio "$storage" "$memory")x memory," \
             "$(ratio "$storage" "$bareRate")x bare inserts), app $storageApp/s; $(per_sample "$storageSpent")"
        echo "  stored rows again: bare inserts $bareRate/s ($bareCpu/cpu-s, $bareCpuPerRow us cpu/row), history store" \
             "$storeRate/s ($storeCpu/cpu-s): store $(ratio "$storeRate" "$bareRate")x bare" \
             "($(ratio "$storeCpu" "$bareCpu")x per cpu-s)"
        cpuMemory=$(ratio "$memoryCpu" "$anchorCpu")
        cpuStorage=$(ratio "$storageCpu" "$(awk -v a="$anchorCpu" -v b="$bareCpuPerRow" 'BEGIN { print a + b }')")
        appMemory=$(ratio "$memoryApp" "$floorApp") appStorage=$(ratio "$storageApp" "$floorApp")
        appAnchor=$(ratio "$anchorApp" "$floorApp")
        echo "  service cpu per sample / anchor's: memory $cpuMemory, storage $cpuStorage" \
             "(against the anchor's plus a bare insert's per row)"
        echo "  app rate with the service / floor app rate: memory $appMemory, storage $appStorage" \
             "(anchor $appAnchor)"
        note_ratio "cpu.$size.memory" "$cpuMemory"; note_ratio "cpu.$size.storage" "$cpuStorage"
        note_ratio "app.$size.memory" "$appMemory"; note_ratio "app.$size.storage" "$appStorage"
        note_ratio "app.$size.anchor" "$appAnchor"
    done
done

# The late joiner: the application publishes `samples` samples, waits until the re-publisher
# acknowledged them and exits; then a reader joins (TRANSIENT_LOCAL for the anchor, whose writer
# offers no more). Without the allocation counter: its one count, shared by every thread of the
# re-publisher, slowed the threads serving the joiner by as much as a third, and unequally.
counting=0
declare -A late
for round in $(seq "$rounds"); do
    for mode in anchor memory storage paged; do
        kind=transient joiner=transient where="$work/late"
        [ "$mode" = storage ] || [ "$mode" = paged ] && kind=persistent
        [ "$mode" = anchor ] && joiner=transient_local where=Late
        start_republisher "$domain" "$mode" "$where"
        "$app" send "$domain" Late "$n" 16 1 "$kind" > /dev/null || fail "the late joiner's samples were not all acknowledged"
        # Past the checkpoint period, so that what the paged service stored has left its memory.
        sleep 1.5
        rss=$(awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$repPid/status")
        read -r seconds got first < <("$app" join "$domain" Late "$n" "$joiner")
        stop_republisher
        rm -rf "$work/late"
        late[$mode]=$seconds
        echo "late joiner, round $round, $mode: $got of $n samples in $seconds s (the first after $first s), re-publisher resident $rss MiB; load $(cut -d' ' -f1 /proc/loadavg)"
        [ "$got" = "$n" ] || fail "the late joiner lost samples of the $mode re-publisher"
    done
    lateMemory=$(ratio "${late[memory]}" "${late[anchor]}") lateStorage=$(ratio "${late[storage]}" "${late[anchor]}")
    latePaged=$(ratio "${late[paged]}" "${late[anchor]}")
    echo "late joiner's time / the anchor's, round $round: memory $lateMemory, storage $lateStorage, paged $latePaged"
    note_ratio late.memory "$lateMemory"; note_ratio late.storage "$lateStorage"; note_ratio late.paged "$latePaged"
done

echo "medians over $rounds rounds:"
for size in 16 1024; do
    echo "  $size B: service cpu / anchor's: memory $(median "${ratios[cpu.$size.memory]}")," \
         "storage $(median "${ratios[cpu.$size.storage]}"); app rate / floor: memory" \
         "$(median "${ratios[app.$size.memory]}"), storage $(median "${ratios[app.$size.storage]}")" \
         "(anchor $(median "${ratios[app.$size.anchor]}"))"
done
echo "  late joiner's time / the anchor's: memory $(median "${ratios[late.memory]}")," \
     "storage $(median "${ratios[late.storage]}"), paged $(median "${ratios[late.paged]}")"
