/* A storage plug-in written in C against the public header alone: it counts what it is given
 * to store and remembers what its delete operations receive. */
#include <stdlib.h>

#include "qel/recording/storage/StoragePlugin.h"

/* These three values belong to the process, not to one writer. Nothing here resets them, so the
   counts add up over all writers created. */
static int stored_samples = 0;
static int store_calls = 0;
static void *deleted_with = NULL;

int TestStorage_stored_samples(void) {
    return stored_samples;
}
int TestStorage_store_calls(void) {
    return store_calls;
}
void *TestStorage_deleted_with(void) {
    return deleted_with;
}

static void store(void *stream_writer_data, const QEL_RoutingServiceSample sample_seq[],
                  const QEL_RoutingServiceSampleInfo info_seq[], int count) {
    (void)stream_writer_data;
    (void)sample_seq;
    (void)info_seq;
    /* Samples and calls are counted apart so that batching shows: batches of 3 and 2 leave
       stored_samples at 5 and store_calls at 2. */
    stored_samples += count;
    ++store_calls;
}

static QEL_RecordingServiceStorageStreamWriter *
create_stream_writer(void *storage_writer_data, const struct QEL_RoutingServiceStreamInfo *stream,
                     const struct QEL_RoutingServiceProperties *properties) {
    QEL_RecordingServiceStorageStreamWriter *writer;
    (void)stream;
    (void)properties;
    writer = (QEL_RecordingServiceStorageStreamWriter *)malloc(sizeof(*writer));
    if (writer == NULL) {
        return NULL;
    }
    writer->store = store;
    /* The stream writer has no state of its own; it carries on the pointer its creator was handed. */
    writer->stream_writer_data = storage_writer_data;
    return writer;
}

static void delete_stream_writer(void *storage_writer,
                                 QEL_RecordingServiceStorageStreamWriter *stream_writer) {
    /* Keeps the first argument just as it arrived, so a test can see which pointer the caller
       passes on deletion. */
    deleted_with = storage_writer;
    free(stream_writer);
}

static void delete_instance(QEL_RecordingServiceStorageWriter *storage_writer) {
    free(storage_writer);
}

QEL_RecordingServiceStorageWriter *
TestStorage_create_writer(const struct QEL_RoutingServiceProperties *properties) {
    QEL_RecordingServiceStorageWriter *writer;
    (void)properties;
    writer = (QEL_RecordingServiceStorageWriter *)calloc(1, sizeof(*writer));
    if (writer == NULL) {
        return NULL;
    }
    /* The discovery members stay null: this storage records user data only. */
    writer->create_stream_writer = create_stream_writer;
    writer->delete_stream_writer = delete_stream_writer;
    writer->delete_instance = delete_instance;
    /* Only the address matters, since store ignores it: a distinct non-null pointer lets a test
       tell the writer's data from the writer itself. */
    writer->storage_writer_data = &stored_samples;
    return writer;
}

QEL_RecordingServiceStorageWriter *
TestStorage_create_nothing(const struct QEL_RoutingServiceProperties *properties) {
    (void)properties;
    /* Plays a plug-in whose creation fails, so that a caller can be tested with a null writer. */
    return NULL;
}
