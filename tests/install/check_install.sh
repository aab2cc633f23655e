#!/bin/sh
# Installs the build into a fresh prefix, then compiles a C++ program that includes every
# installed public header and a C program that includes every C one, with nothing but the
# installed include directories on their paths, links them against the installed engine and
# persistence libraries (the C program against both at once) and runs them.
# Usage: check_install.sh <build dir> <scratch dir> [extra compiler flags]
set -eu
build=$1
scratch=$2
shift 2
flags="$*"
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

cd "$prefix/include"
headers=$(find qel -path qel/platform -prune -o -type f \( -name '*.h' -o -name '*.hpp' \) -print | sort)
cxx=$scratch/headers.cxx
c=$scratch/headers.c
: >"$cxx"
: >"$c"
for header in $headers; do
  echo "#include \"$header\"" >>"$cxx"
  case $header in
    *.h) echo "#include \"$header\"" >>"$c" ;;
  esac
done
echo 'int main() { return QEL_RoutingService_new(nullptr) == nullptr ? 0 : 1; }' >>"$cxx"
echo 'int main(void) { return QEL_PersistenceService_start(NULL) == 0 && QEL_RoutingService_new(NULL) == NULL ? 0 : 1; }' >>"$c"

includes="-I$prefix/include -I$prefix/include/qel/platform"
# shellcheck disable=SC2086
g++ -std=c++20 -Wall -Wextra -Werror $flags $includes "$cxx" -o "$scratch/headers_cxx" \
  -L"$prefix/lib" -lrecordcore -Wl,-rpath,"$prefix/lib"
# shellcheck disable=SC2086
gcc -std=c99 -Wall -Wextra -Werror $flags $includes "$c" -o "$scratch/headers_c" \
  -L"$prefix/lib" -lpersistsvc -lrecordcore -Wl,-rpath,"$prefix/lib"
"$scratch/headers_cxx"
"$scratch/headers_c"

# A program that embeds the routing service fills its property record with the OS layer's
# strings, and so links the OS layer too: the link line docs/developing.md gives.
cat >"$scratch/embed.c" <<'EOF_EMBED'
#include "osapi/Heap.h"
#include "qel/routing/RoutingService.h"
int main(void) {
    struct QEL_RoutingServiceProperty property;
    QEL_RoutingServiceProperty_initialize(&property);
    property.service_name = DDS_String_dup("none");
    property.skip_default_files = 1;
    /* Without a configuration the service is not created: nothing joins a domain. */
    QEL_RoutingService *service = QEL_RoutingService_new(&property);
    QEL_RoutingServiceProperty_finalize(&property);
    return service == NULL ? 0 : 1;
}
EOF_EMBED
# shellcheck disable=SC2086
gcc -std=c99 -Wall -Wextra -Werror $flags $includes "$scratch/embed.c" -o "$scratch/embed" \
  -L"$prefix/lib" -lrecordcore -lqel_osapi -Wl,-rpath,"$prefix/lib"
"$scratch/embed" >/dev/null 2>&1
echo "installed headers and libraries are usable"
