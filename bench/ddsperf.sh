# Sourced by the benchmark scripts: ddsperf throughput runs and their summary. Callers set
# `duration` (seconds of publishing).

# Mean rate in kS/s over the per-second lines after the first, and the samples lost.
summarize() {
    awk '/ size [0-9]+ total / {
            for (i = 1; i <= NF; i++) { if ($i == "rate") r = $(i + 1); if ($i == "lost" && !seen[NR]++) l = $(i + 1) }
            n++; if (n > 1) { sum += r; m++ } lost = l
         }
         END { if (m == 0) { print "0 -1" } else { printf "%.1f %d\n", sum / m, lost } }' "$1"
}

# The seconds a ddsperf publisher run with -X spent held back by the reliable protocol's flow
# control (its writer waiting for acknowledgements), from the last of its extended statistics;
# "n/a" when it printed none.
heldBack() { # publisher's output
    awk '/ Tthrottle / { for (i = 1; i < NF; i++) if ($i == "Tthrottle") t = $(i + 1) }
         END { if (t == "") print "n/a"; else printf "%.1f\n", t / 1e9 }' "$1"
}

throughput() { # size pubDomain subDomain output [listener|waitset: how the subscriber takes] [publisher's output]
    local size=$1 pubDomain=$2 subDomain=$3 out=$4 mode=${5:-listener} pubOut=${6:-/dev/null}
    local extended=()
    [ -z "${6:-}" ] || extended=(-X)
    # ddsperf's own peer matching (-Qminmatch) does not count a relay or a router, so the
    # subscriber simply gets a head start; its first second is left out of the mean.
    ddsperf -i "$subDomain" -D $((duration + 1)) sub "$mode" > "$out" 2>&1 &
    local sub=$!
    sleep 1
    ddsperf "${extended[@]}" -i "$pubDomain" -D "$duration" pub size "$size" > "$pubOut" 2>&1 &
    local pub=$!
    wait "$sub" || true
    wait "$pub" || true
}
