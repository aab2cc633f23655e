# Sourced by the benchmark scripts: their common options, and the DDS domains they hold.

# Sets `duration` (-d seconds) and `rounds` (-r count), whose defaults the caller sets first;
# the arguments after the options are left in `arguments`. -h or --help prints the script's
# opening comment.
bench_options() {
    while [ $# -gt 0 ]; do
        case "$1" in
        -h | --help)
            awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"
            exit 0
            ;;
        -d) duration=$2; shift 2 ;;
        -r) rounds=$2; shift 2 ;;
        *) break ;;
        esac
    done
    arguments=("$@")
}

# Holds each domain as the tests' reservations do (tests/support/TestDomain.hpp), so that a test
# run meanwhile picks others. A test holding one is waited for (a test holds its domains for
# seconds); one held for five minutes makes the script exit.
hold_domains() { # domain...
    local locks="${TMPDIR:-/tmp}/qel-test-domains" domain fd
    mkdir -p "$locks"
    for domain in "$@"; do
        exec {fd}> "$locks/domain-$domain.lock"
        flock -w 300 "$fd" || {
            echo "domain $domain has been in use for five minutes; try again later" >&2
            exit 2
        }
    done
}
