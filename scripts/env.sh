# Sourced by the project's scripts: keeps every DDS participant on the loopback interface
# unless the caller chose a configuration of their own.
QEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export QEL_ROOT
: "${CYCLONEDDS_URI:=file://$QEL_ROOT/scripts/cyclonedds-loopback.xml}"
export CYCLONEDDS_URI
