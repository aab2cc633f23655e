#!/usr/bin/env bash
# Builds the release configuration when needed and runs the routing service's host with the
# example configuration (or with the arguments given), on the loopback interface.
# Stop it with Ctrl-C.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

"$QEL_ROOT/scripts/build-release.sh" >/dev/null
host="$QEL_ROOT/build/release/apps/qelroutingservice/qelroutingservice"
if [ "$#" -eq 0 ]; then
  set -- -cfgFile "$QEL_ROOT/apps/qelroutingservice/example.xml" -cfgName example \
    -skipDefaultFiles -verbosity WARN
fi
exec "$host" "$@"
