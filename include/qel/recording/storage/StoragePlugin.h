/* The storage plug-in interface of the recording service: tables of functions with an opaque data
 * pointer, through which the service stores recorded batches and reads them back. A storage
 * written in C fills these structures and exports a create function from a shared library.
 *
 * Create, store, read, return-loan, finished, reset and time operations receive the structure's
 * data member as first argument; the delete operations of child objects receive the parent
 * structure itself, and `delete_instance` the structure it frees. */
#ifndef qel_recording_storage_StoragePlugin_h
#define qel_recording_storage_StoragePlugin_h

#include "qel/routing/AdapterPlugin.h"
#include "qel/dds/DdsTypes.h"
#include "qel/routing/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DDS_ParticipantBuiltinTopicData;
struct DDS_PublicationBuiltinTopicData;
struct DDS_SubscriptionBuiltinTopicData;

/* ---- Read selector ----------------------------------------------------------------------- */

typedef struct QEL_RecordingServiceHistoryState {
    int depth; /* historical samples per instance delivered first */
} QEL_RecordingServiceHistoryState;

/* Defaults: any sample state, from 0 to the largest time, 1024 samples, no history. */
typedef struct QEL_RecordingServiceSelectorState {
    DDS_SampleStateMask sample_state;
    DDS_Time_t time_range_start;
    DDS_Time_t time_range_end;
    int max_samples;
    QEL_RecordingServiceHistoryState instance_history;
} QEL_RecordingServiceSelectorState;

/* ---- Writing ----------------------------------------------------------------------------- */

typedef struct QEL_RecordingServiceStorageStreamWriter QEL_RecordingServiceStorageStreamWriter;
typedef struct QEL_RecordingServiceStorageParticipantWriter
    QEL_RecordingServiceStorageParticipantWriter;
typedef struct QEL_RecordingServiceStoragePublicationWriter
    QEL_RecordingServiceStoragePublicationWriter;
typedef struct QEL_RecordingServiceStorageSubscriptionWriter
    QEL_RecordingServiceStorageSubscriptionWriter;
typedef struct QEL_RecordingServiceStorageWriter QEL_RecordingServiceStorageWriter;

/* Element i of the samples belongs to element i of the informations; both arrays are the
 * caller's and valid during the call only. */
typedef void (*QEL_RecordingServiceStorageStreamWriter_StoreFcn)(
    void *stream_writer_data, const QEL_RoutingServiceSample sample_seq[],
    const QEL_RoutingServiceSampleInfo info_seq[], int count);
typedef void (*QEL_RecordingServiceStorageParticipantWriter_StoreFcn)(
    void *stream_writer_data, struct DDS_ParticipantBuiltinTopicData **sample_seq,
    const QEL_RoutingServiceSampleInfo info_seq[], int count);
typedef void (*QEL_RecordingServiceStoragePublicationWriter_StoreFcn)(
    void *stream_writer_data, struct DDS_PublicationBuiltinTopicData **sample_seq,
    const QEL_RoutingServiceSampleInfo info_seq[], int count);
typedef void (*QEL_RecordingServiceStorageSubscriptionWriter_StoreFcn)(
    void *stream_writer_data, struct DDS_SubscriptionBuiltinTopicData **sample_seq,
    const QEL_RoutingServiceSampleInfo info_seq[], int count);

struct QEL_RecordingServiceStorageStreamWriter {
    QEL_RecordingServiceStorageStreamWriter_StoreFcn store;
    void *stream_writer_data;
};
struct QEL_RecordingServiceStorageParticipantWriter {
    QEL_RecordingServiceStorageParticipantWriter_StoreFcn store;
    void *stream_writer_data;
};
struct QEL_RecordingServiceStoragePublicationWriter {
    QEL_RecordingServiceStoragePublicationWriter_StoreFcn store;
    void *stream_writer_data;
};
struct QEL_RecordingServiceStorageSubscriptionWriter {
    QEL_RecordingServiceStorageSubscriptionWriter_StoreFcn store;
    void *stream_writer_data;
};

typedef QEL_RecordingServiceStorageStreamWriter *(
    *QEL_RecordingServiceStorageWriter_CreateStreamWriterFcn)(
    void *storage_writer_data, const struct QEL_RoutingServiceStreamInfo *stream_info,
    const struct QEL_RoutingServiceProperties *properties);
typedef QEL_RecordingServiceStorageParticipantWriter *(
    *QEL_RecordingServiceStorageWriter_CreateParticipantWriterFcn)(void *storage_writer_data);
typedef QEL_RecordingServiceStoragePublicationWriter *(
    *QEL_RecordingServiceStorageWriter_CreatePublicationWriterFcn)(void *storage_writer_data);
typedef QEL_RecordingServiceStorageSubscriptionWriter *(
    *QEL_RecordingServiceStorageWriter_CreateSubscriptionWriterFcn)(void *storage_writer_data);
typedef void (*QEL_RecordingServiceStorageWriter_DeleteStreamWriterFcn)(
    void *storage_writer, QEL_RecordingServiceStorageStreamWriter *stream_writer);
typedef void (*QEL_RecordingServiceStorageWriter_DeleteParticipantWriterFcn)(
    void *storage_writer, QEL_RecordingServiceStorageParticipantWriter *writer);
typedef void (*QEL_RecordingServiceStorageWriter_DeletePublicationWriterFcn)(
    void *storage_writer, QEL_RecordingServiceStoragePublicationWriter *writer);
typedef void (*QEL_RecordingServiceStorageWriter_DeleteSubscriptionWriterFcn)(
    void *storage_writer, QEL_RecordingServiceStorageSubscriptionWriter *writer);
typedef void (*QEL_RecordingServiceStorageWriter_DeleteFcn)(
    QEL_RecordingServiceStorageWriter *storage_writer);

/* The typed discovery members may be null: that discovery stream is then not stored. */
struct QEL_RecordingServiceStorageWriter {
    QEL_RecordingServiceStorageWriter_CreateStreamWriterFcn create_stream_writer;
    QEL_RecordingServiceStorageWriter_CreateParticipantWriterFcn create_participant_writer;
    QEL_RecordingServiceStorageWriter_CreatePublicationWriterFcn create_publication_writer;
    QEL_RecordingServiceStorageWriter_CreateSubscriptionWriterFcn create_subscription_writer;
    QEL_RecordingServiceStorageWriter_DeleteStreamWriterFcn delete_stream_writer;
    QEL_RecordingServiceStorageWriter_DeleteParticipantWriterFcn delete_participant_writer;
    QEL_RecordingServiceStorageWriter_DeletePublicationWriterFcn delete_publication_writer;
    QEL_RecordingServiceStorageWriter_DeleteSubscriptionWriterFcn delete_subscription_writer;
    QEL_RecordingServiceStorageWriter_DeleteFcn delete_instance;
    void *storage_writer_data;
};

/* ---- Reading ----------------------------------------------------------------------------- */

typedef struct QEL_RecordingServiceStorageStreamReader QEL_RecordingServiceStorageStreamReader;
typedef struct QEL_RecordingServiceStorageStreamInfoReader
    QEL_RecordingServiceStorageStreamInfoReader;
typedef struct QEL_RecordingServiceStorageReader QEL_RecordingServiceStorageReader;

/* The caller sets the count to 0; a reader with nothing to deliver leaves it and the arrays
 * untouched. A loan is returned before the next read. */
typedef void (*QEL_RecordingServiceStorageStreamReader_ReadFcn)(
    void *stream_reader_data, QEL_RoutingServiceSample **sample_seq,
    QEL_RoutingServiceSampleInfo **info_seq, int *count,
    const QEL_RecordingServiceSelectorState *selector);
/* Takes back the loan of the last read (the arrays and count that read gave). */
typedef void (*QEL_RecordingServiceStorageStreamReader_ReturnLoanFcn)(
    void *stream_reader_data, QEL_RoutingServiceSample sample_seq[],
    QEL_RoutingServiceSampleInfo info_seq[], int count);
/* 1 once every sample the reader will deliver has been read (the stream's replay or conversion
 * is over until a reset), else 0. */
typedef int (*QEL_RecordingServiceStorageStreamReader_FinishedFcn)(void *stream_reader_data);
/* The next read starts again from the beginning (a replay that loops or starts over). */
typedef void (*QEL_RecordingServiceStorageStreamReader_ResetFcn)(void *stream_reader_data);

struct QEL_RecordingServiceStorageStreamReader {
    QEL_RecordingServiceStorageStreamReader_ReadFcn read;
    QEL_RecordingServiceStorageStreamReader_ReturnLoanFcn return_loan;
    QEL_RecordingServiceStorageStreamReader_FinishedFcn finished;
    QEL_RecordingServiceStorageStreamReader_ResetFcn reset;
    void *stream_reader_data;
};

typedef void (*QEL_RecordingServiceStorageStreamInfoReader_ReadFcn)(
    void *stream_reader_data, struct QEL_RoutingServiceStreamInfo ***stream_info_array, int *count,
    const QEL_RecordingServiceSelectorState *selector);
typedef void (*QEL_RecordingServiceStorageStreamInfoReader_ReturnLoanFcn)(
    void *stream_reader_data, struct QEL_RoutingServiceStreamInfo **stream_info_array, int count);
/* The recording's first and last times in nanoseconds (the stop INT64_MAX when unknown); the
 * replay runs between them, within the configured time range. */
typedef long long (*QEL_RecordingServiceStorageStreamInfoReader_GetServiceStartTimeFcn)(
    void *stream_reader_data);
typedef long long (*QEL_RecordingServiceStorageStreamInfoReader_GetServiceStopTimeFcn)(
    void *stream_reader_data);
typedef int (*QEL_RecordingServiceStorageStreamInfoReader_FinishedFcn)(void *stream_reader_data);
typedef void (*QEL_RecordingServiceStorageStreamInfoReader_ResetFcn)(void *stream_reader_data);

struct QEL_RecordingServiceStorageStreamInfoReader {
    QEL_RecordingServiceStorageStreamInfoReader_ReadFcn read;
    QEL_RecordingServiceStorageStreamInfoReader_ReturnLoanFcn return_loan;
    QEL_RecordingServiceStorageStreamInfoReader_GetServiceStartTimeFcn get_service_start_time;
    QEL_RecordingServiceStorageStreamInfoReader_GetServiceStopTimeFcn get_service_stop_time;
    QEL_RecordingServiceStorageStreamInfoReader_FinishedFcn finished;
    QEL_RecordingServiceStorageStreamInfoReader_ResetFcn reset;
    void *stream_reader_data;
};

typedef QEL_RecordingServiceStorageStreamInfoReader *(
    *QEL_RecordingServiceStorageReader_CreateStreamInfoReaderFcn)(
    void *storage_reader_data, const struct QEL_RoutingServiceProperties *properties);
typedef void (*QEL_RecordingServiceStorageReader_DeleteStreamInfoReaderFcn)(
    void *storage_reader, QEL_RecordingServiceStorageStreamInfoReader *stream_info_reader);
typedef QEL_RecordingServiceStorageStreamReader *(
    *QEL_RecordingServiceStorageReader_CreateStreamReaderFcn)(
    void *storage_reader_data, const struct QEL_RoutingServiceStreamInfo *stream_info,
    const struct QEL_RoutingServiceProperties *properties);
typedef void (*QEL_RecordingServiceStorageReader_DeleteStreamReaderFcn)(
    void *storage_reader, QEL_RecordingServiceStorageStreamReader *stream_reader);
typedef void (*QEL_RecordingServiceStorageReader_DeleteFcn)(
    QEL_RecordingServiceStorageReader *storage_reader);

struct QEL_RecordingServiceStorageReader {
    QEL_RecordingServiceStorageReader_CreateStreamInfoReaderFcn create_stream_info_reader;
    QEL_RecordingServiceStorageReader_DeleteStreamInfoReaderFcn delete_stream_info_reader;
    QEL_RecordingServiceStorageReader_CreateStreamReaderFcn create_stream_reader;
    QEL_RecordingServiceStorageReader_DeleteStreamReaderFcn delete_stream_reader;
    QEL_RecordingServiceStorageReader_DeleteFcn delete_instance;
    void *storage_reader_data;
};

/* ---- Create functions a plug-in library exports ------------------------------------------- */

/* NULL is a failed creation. */
typedef QEL_RecordingServiceStorageWriter *(*QEL_RecordingServiceStorageWriter_CreateFcn)(
    const struct QEL_RoutingServiceProperties *properties);
typedef QEL_RecordingServiceStorageReader *(*QEL_RecordingServiceStorageReader_CreateFcn)(
    const struct QEL_RoutingServiceProperties *properties);

#ifdef __cplusplus
}
#endif

#endif /* qel_recording_storage_StoragePlugin_h */
