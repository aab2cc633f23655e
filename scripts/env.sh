# Sourced by the project's scripts and by people running its programs: keeps every DDS
# participant on the loopback interface unless the caller chose a configuration of their own, and
# puts the programs of the build in QEL_BUILD (the release build unless set) on the PATH.
QEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export QEL_ROOT
: "${CYCLONEDDS_URI:=file://$QEL_ROOT/scripts/cyclonedds-loopback.xml}"
export CYCLONEDDS_URI
: "${QEL_BUILD:=$QEL_ROOT/build/release}"
export QEL_BUILD
for program in qelroutingservice qelrecordingservice qelserviceadmin qelpersistenceservice; do
  case ":$PATH:" in
    *":$QEL_BUILD/apps/$program:"*) ;;
    *) PATH="$QEL_BUILD/apps/$program:$PATH" ;;
  esac
done
case ":$PATH:" in
  *":$QEL_BUILD/examples:"*) ;;
  *) PATH="$QEL_BUILD/examples:$PATH" ;;
esac
export PATH
