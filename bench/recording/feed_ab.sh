#!/usr/bin/env bash
# Two builds of the DDS layer's library compared on the feed a recorder gets: what a plain reader
# of the layer (qel_dds_feed) takes of ddsperf publishing (reliable, keep-all), in alternating
# rounds, beside ddsperf's own subscriber taking the same way. Per round and sample size:
# ddsperf's subscriber in its listener and after a wait set, then the feed with each library
# after a wait set and in its listener. Each figure is kS/s and the CPU time of the whole process
# per sample, less sensitive to the machine's load than the rate.
#
#   bench/recording/feed_ab.sh [-d seconds] [-r rounds] <before dir> [<after dir> [size...]]
#
# A dir holds the libqel_dds.so to load (e.g. a copy of build/release/platform/dds/libqel_dds.so
# made before a change); the after dir defaults to the Release build's. Sizes default to 16 and
# 1024 bytes. Needs the Release build with benchmarks. Domain 231 is used; run nothing else on
# it meanwhile.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/env.sh"

source "$QEL_ROOT/bench/options.sh"
duration=5
rounds=3
bench_options "$@"
set -- "${arguments[@]}"
[ $# -ge 1 ] || { echo "usage: $0 [-d seconds] [-r rounds] <before dir> [<after dir> [size...]]" >&2; exit 64; }
release="$QEL_ROOT/build/release"
before=$1
after=${2:-$release/platform/dds}
shift $(($# >= 2 ? 2 : 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(16 1024)
feedReader="$release/bench/recording/qel_dds_feed"
for lib in "$before" "$after"; do
    [ -f "$lib/libqel_dds.so" ] || { echo "no libqel_dds.so in $lib" >&2; exit 2; }
done
[ -x "$feedReader" ] || { echo "missing $feedReader (build the Release configuration with benchmarks)" >&2; exit 2; }
command -v ddsperf > /dev/null || { echo "ddsperf not found (cyclonedds-tools)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
domain=231

# CPU clock ticks (user and system) the process has used so far.
ticks() { # pid
    sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $12 + $13 }'
}

# ddsperf's subscriber taking `mode`: kS/s (mean of the seconds after the first) and CPU us per
# sample.
direct() { # size listener|waitset
    local out="$work/direct.log" used=0 now
    ddsperf -i "$domain" -D $((duration + 1)) sub "$2" > "$out" 2>&1 &
    local sub=$!
    sleep 1
    ddsperf -i "$domain" -D "$duration" pub size "$1" > /dev/null 2>&1 &
    local pub=$!
    # Its CPU time is read while it lives: the last reading is within 0.2 s of its end.
    while kill -0 "$sub" 2>/dev/null; do
        now=$(ticks "$sub") && [ -n "$now" ] && used=$now
        sleep 0.2
    done
    wait "$sub" || true
    wait "$pub" || true
    awk -v used="$used" -v hz="$(getconf CLK_TCK)" '
        / size [0-9]+ total / {
            for (i = 1; i <= NF; i++) { if ($i == "rate") r = $(i + 1); if ($i == "total") n = $(i + 1) }
            if (++lines > 1) { sum += r; m++ }
        }
        END { printf "%.1f kS/s %.2f us", m ? sum / m : 0, n ? used / hz * 1e6 / n : 0 }' "$out"
}

# The feed with the library in `dir`, taking `mode`.
feed() { # dir size waitset|listener
    local out="$work/feed.log"
    LD_LIBRARY_PATH="$1" "$feedReader" "$domain" $((duration + 10)) "$3" > "$out" 2>&1 &
    local reader=$!
    until grep -q ready "$out" 2>/dev/null; do
        kill -0 "$reader" 2>/dev/null || { echo "qel_dds_feed failed: $(cat "$out")" >&2; return; }
        sleep 0.1
    done
    sleep 1 # discovery
    ddsperf -i "$domain" -D "$duration" pub size "$2" > /dev/null 2>&1 || true
    wait "$reader" || true
    awk '/^rows/ { printf "%.1f kS/s %.2f us%s", $4 / 1000, $10, $6 != 0 ? " (lost " $6 ")" : "" }' "$out"
}

echo "== feed: before $before, after $after; $duration s per figure, load $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= rounds; round++)); do
    for size in "${sizes[@]}"; do
        echo "round $round, $size B (load $(cut -d' ' -f1 /proc/loadavg)):"
        echo "  ddsperf listener $(direct "$size" listener); wait set $(direct "$size" waitset)"
        for mode in waitset listener; do
            echo "  feed $mode: before $(feed "$before" "$size" $mode); after $(feed "$after" "$size" $mode)"
        done
    done
done
