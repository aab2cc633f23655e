/* What the reader of durable-subscription declarations processed last of each declaration: the
 * declarations come again (an application's TRANSIENT_LOCAL writer sends them to the reader of a
 * restarted service, another service's writer of them passes them on), and one the service
 * processed already, or one older than what it processed, must not undo what came after it. A
 * declaration is the whole state of its instance, so the last sample processed of each instance
 * is all the state there is; with storage the durable-subscription rows hold it (the row of an
 * instance is written with the sample's identity and source timestamp in the same step), and the
 * service participant fills this state from them at start. One entry per declared instance,
 * kept as long as the service participant, like the rows. */
#ifndef persistence_service_ServiceDurSubReaderState_h
#define persistence_service_ServiceDurSubReaderState_h

#include "dds/Infrastructure.h"

#include <array>
#include <map>

struct PERSISTENCEServiceDurSubReaderState {
    struct Processed {
        DDS_Time_t sourceTimestamp;
        DDS_GUID_t writer;
        DDS_SequenceNumber_t sequenceNumber;
    };
    std::map<std::array<DDS_Octet, 16>, Processed> processed;
};

/* 1 when the sample of the declaration `instance` (its key hash) with this source timestamp and
 * original writer identity was processed already, or is older than the one processed last. An
 * unknown writer or sequence number never counts as the same identity. */
int PERSISTENCEServiceDurSubReaderState_isRedundant(const PERSISTENCEServiceDurSubReaderState *self,
                                                    const DDS_GUID_t *instance,
                                                    const DDS_Time_t *sourceTimestamp,
                                                    const DDS_GUID_t *writer,
                                                    const DDS_SequenceNumber_t *sequenceNumber);
/* Notes the sample as the last processed of its declaration; 0 when out of memory. */
int PERSISTENCEServiceDurSubReaderState_record(PERSISTENCEServiceDurSubReaderState *self,
                                               const DDS_GUID_t *instance,
                                               const DDS_Time_t *sourceTimestamp,
                                               const DDS_GUID_t *writer,
                                               const DDS_SequenceNumber_t *sequenceNumber);

#endif
