#!/bin/sh
# Installs the build into a fresh prefix, then compiles a C++ program that includes every
# installed public header and a C program that includes every C one, with nothing but the
# installed include directories on their paths, links them against the installed engine and
# persistence libraries (the C program against both at once) and runs them. Then builds a C++
# storage plug-in the same way, as a shared library on the installed forwarders, and has a C
# program load it by name and store a batch through its C tables, as the recording service
# does.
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

cat >"$scratch/plugin.cxx" <<'EOF'
// An out-of-tree C++ storage: it counts the samples it is given to store.
#include "qel/recording/storage/StorageForwarders.hpp"

namespace {

using namespace qel::recording;

int g_stored = 0;

class CountingStreamWriter : public storage::StorageStreamWriter {
public:
    void store(const std::vector<void *> &samples, const std::vector<void *> &) override {
        g_stored += static_cast<int>(samples.size());
    }
};

class CountingWriter : public storage::StorageWriter {
public:
    explicit CountingWriter(const PropertySet &properties) : StorageWriter(properties) {}
    storage::StorageStreamWriter *create_stream_writer(const qel::routing::StreamInfo &,
                                                       const PropertySet &) override {
        return new CountingStreamWriter();
    }
    void delete_stream_writer(storage::StorageStreamWriter *writer) override { delete writer; }
};

} // namespace

extern "C" QEL_RecordingServiceStorageWriter *
CountingStorage_create_writer(const QEL_RoutingServiceProperties *native) {
    try {
        PropertySet properties;
        qel::routing::PropertyAdapter::add_properties_from_native(properties, *native);
        return new storage::detail::StorageWriterForwarder(new CountingWriter(properties));
    } catch (...) {
        return nullptr;
    }
}

extern "C" int CountingStorage_stored(void) {
    return g_stored;
}
EOF
cat >"$scratch/loader.c" <<'EOF'
/* Loads the storage plug-in by name and stores a batch of two samples through its C tables. */
#include "qel/recording/storage/StoragePlugin.h"

#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char **argv) {
    void *library = argc == 2 ? dlopen(argv[1], RTLD_NOW) : NULL;
    if (library == NULL)
        return 1;
    QEL_RecordingServiceStorageWriter_CreateFcn create =
        (QEL_RecordingServiceStorageWriter_CreateFcn)dlsym(library, "CountingStorage_create_writer");
    int (*stored)(void) = (int (*)(void))dlsym(library, "CountingStorage_stored");
    struct QEL_RoutingServiceProperties properties;
    struct QEL_RoutingServiceStreamInfo stream;
    if (create == NULL || stored == NULL || !QEL_RoutingServiceProperties_initialize(&properties) ||
        !QEL_RoutingServiceStreamInfo_initialize(&stream, 0, "Square", "Shape", 0, NULL))
        return 2;
    QEL_RecordingServiceStorageWriter *writer = create(&properties);
    QEL_RecordingServiceStorageStreamWriter *streamWriter =
        writer != NULL
            ? writer->create_stream_writer(writer->storage_writer_data, &stream, &properties)
            : NULL;
    int rc = 3;
    if (streamWriter != NULL) {
        int sample = 0;
        QEL_RoutingServiceSample samples[2] = {&sample, &sample};
        streamWriter->store(streamWriter->stream_writer_data, samples, NULL, 2);
        writer->delete_stream_writer(writer, streamWriter);
        rc = stored() == 2 ? 0 : 4;
    }
    if (writer != NULL)
        writer->delete_instance(writer);
    QEL_RoutingServiceStreamInfo_finalize(&stream);
    QEL_RoutingServiceProperties_finalize(&properties);
    dlclose(library);
    printf("the storage plug-in stored %s\n", rc == 0 ? "the batch" : "nothing");
    return rc;
}
EOF
# shellcheck disable=SC2086
g++ -std=c++20 -Wall -Wextra -Werror -fPIC -shared $flags $includes "$scratch/plugin.cxx" \
  -o "$scratch/libcountingstorage.so" -L"$prefix/lib" -lrecordcore -Wl,-rpath,"$prefix/lib"
# shellcheck disable=SC2086
gcc -std=c99 -Wall -Wextra -Werror $flags $includes "$scratch/loader.c" -o "$scratch/loader" \
  -L"$prefix/lib" -lrecordcore -ldl -Wl,-rpath,"$prefix/lib"
"$scratch/loader" "$scratch/libcountingstorage.so"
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
