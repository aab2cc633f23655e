#!/bin/bash
# Installs the build into a fresh prefix and runs its host programs from there, as a user of the
# install does: each finds the default files shipped in <prefix>/resource/xml, and the routing
# service runs its shipped configuration "default" (on two domain ids held for the run).
# Usage: check_installed_hosts.sh <build dir> <scratch dir> <loopback Cyclone configuration>
set -eu
build=$1
scratch=$2
export CYCLONEDDS_URI=file://$3
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$scratch"

fail() {
  echo "$1" >&2
  exit 1
}

# A name that is not there lists the configurations the host found: its shipped ones first.
for role in "qelroutingservice" "qelrecordingservice record" "qelrecordingservice replay" \
  "qelrecordingservice convert"; do
  set -- $role
  program=$1
  shift
  output=$("$prefix/bin/$program" "$@" -cfgName nosuch -verbosity WARN 2>&1 || true)
  case $output in
    *"not found: \"QEL_"*) fail "$role misses its shipped default file: $output" ;;
    *"$prefix/resource/xml/QEL_"*) ;;
    *) fail "$role names no shipped configuration: $output" ;;
  esac
done
[ -L "$prefix/bin/qelrecordingadmin" ] || fail "qelrecordingadmin is not installed"
"$prefix/bin/qelrecordingadmin" -version >/dev/null

# Two consecutive domain ids nobody else holds, for the shipped configuration's domains 0 and 1.
locks=${TMPDIR:-/tmp}/qel-test-domains
mkdir -p "$locks"
base=
for id in $(seq 200 -1 2); do
  exec 8>"$locks/domain-$((id - 1)).lock"
  if flock -n 8; then
    exec 9>"$locks/domain-$id.lock"
    if flock -n 9; then
      base=$((id - 1))
      break
    fi
    exec 9>&-
  fi
  exec 8>&-
done
[ -n "$base" ] || fail "no two free domain ids"
"$prefix/bin/qelroutingservice" -cfgName default -domainIdBase "$base" >"$scratch/routing.log" 2>&1 &
service=$!
for _ in $(seq 600); do
  grep -q 'service "default" running' "$scratch/routing.log" && break
  kill -0 $service 2>/dev/null || break
  sleep 0.1
done
grep -q 'service "default" running' "$scratch/routing.log" ||
  fail "the installed routing service did not run -cfgName default: $(cat "$scratch/routing.log")"
kill -INT $service
wait $service || fail "the installed routing service did not stop cleanly: $(cat "$scratch/routing.log")"
echo "installed hosts find their shipped default files"
