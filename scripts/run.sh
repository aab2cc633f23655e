#!/usr/bin/env bash
# Runs the routing service's host with the example configuration (or with the arguments given),
# on the loopback interface, building the release configuration when needed (unless QEL_BUILD
# names another build). Stop it with Ctrl-C.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

if [ "$QEL_BUILD" = "$QEL_ROOT/build/release" ]; then
  "$QEL_ROOT/scripts/build-release.sh" >/dev/null
fi
host="$QEL_BUILD/apps/qelroutingservice/qelroutingservice"
if [ "$#" -eq 0 ]; then
  # ERROR hides the warnings every start logs about what it loaded (see docs/routing.md).
  set -- -cfgFile "$QEL_ROOT/apps/qelroutingservice/example.xml" -cfgName example \
    -skipDefaultFiles -verbosity ERROR
fi
exec "$host" "$@"
