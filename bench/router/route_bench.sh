#!/usr/bin/env bash
# The engine's routing cost in one run: qel_route_bench (one route at batches of 1 and 256
# against the in-memory adapter alone; route dispatches over 1, 8 and 64 routes) and, as the
# dispatch baseline, the asynchronous wait set alone (qel_dds_aws_bench), with their ratios.
#
#   bench/router/route_bench.sh [seconds per measurement]
#
# Needs the Release build with benchmarks (scripts/build-release.sh -DQEL_BUILD_BENCH=ON), or
# another build folder named by QEL_RELEASE_BUILD.
# Figures vary with the machine's load: compare the ratios of one run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/env.sh"

seconds="${1:-3}"
release="${QEL_RELEASE_BUILD:-$QEL_ROOT/build/release}"
route="$release/bench/router/qel_route_bench"
aws="$release/bench/dds/qel_dds_aws_bench"
for exe in "$route" "$aws"; do
    [ -x "$exe" ] || { echo "missing $exe (build the Release configuration with benchmarks)" >&2; exit 2; }
done

routeOut="$("$route" "$seconds" 2> /dev/null)"
awsOut="$("$aws" "$seconds")"
echo "$routeOut"
echo "wait set alone:"
echo "$awsOut"
# "  8 routes:  371580 route dispatches/s" against "  8 conditions:  509804 dispatches/s".
awk 'NR == FNR && / routes:/ { routes[$1] = $3; next }
     / conditions:/ && ($1 in routes) {
         printf "%3d routes: %.2f of the wait set alone, %.0f ns of engine per dispatch\n",
                $1, routes[$1] / $3, 1e9 / routes[$1] - 1e9 / $3 }' \
    <(echo "$routeOut") <(echo "$awsOut")
