// Identity records: Cyclone cannot carry the identity a sample is written under to another
// process, so a writer that keeps them sends, before each sample, a record of it on a topic of
// our own; readers of this layer in other processes hold a writer's samples until its record is
// known and show that identity (see platform/README.md, "Written under another writer's
// identity").
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CycloneDds.hpp"
#include "CycloneReader.h"
#include "dds/Qos.h"

struct DDS_DomainParticipantImpl;
struct DDS_DataWriterImpl;
struct DDS_DataReaderImpl;

namespace qel::dds {

struct RawSerdata;
class IdentityChannel; // one per participant that records or reads
struct RecordDemand;   // whether a reader of records wants them (RecordDemand.hpp)

// The topic of the records, never shown in discovery data.
constexpr const char *kIdentityTopicName = "QEL_SampleIdentity";

// Whether a writer of this QoS sends identity records.
bool identityRecordsWanted(const DDS_DataWriterQos &qos);

// The companion writer of one Cyclone writer.
struct IdentityRecorder {
    dds_entity_t writer = 0; // 0: the writer sends no records
    const ddsi_sertype *sertype = nullptr;
    unsigned char dataWriter[16] = {}; // the Cyclone writer's GUID, network order
    int32_t depth = 0;                 // its history depth (0: keep all)
    std::shared_ptr<RecordDemand> demand;
};

// Makes the companion of a Cyclone writer of w (before that writer, so that readers match it
// first); identityRecorderBind then names the writer. Called with the participant's mutex held.
bool identityRecorderCreate(DDS_DataWriterImpl *w, IdentityRecorder &out);
bool identityRecorderBind(IdentityRecorder &recorder, dds_entity_t dataWriter);
// Writes the record of `d`, which the writer sends next with sequence number `seq`; 0, or
// Cyclone's failure of the companion's write (a timeout when readers of records do not
// acknowledge).
dds_return_t identityRecord(const IdentityRecorder &recorder, const RawSerdata *d, int64_t seq);
void identityRecorderDelete(IdentityRecorder &recorder);

// Makes the participant's reader of the records of a topic (with its first data reader of the
// topic, before that reader, so that it matches the companions first). Called with the
// participant's mutex held; the channel lives until identityChannelDestroy.
IdentityChannel *identityChannelForReaders(DDS_DomainParticipantImpl *p,
                                           const std::string &topicName);
void identityChannelDestroy(DDS_DomainParticipantImpl *p);

// A sample of a remote writer that keeps records arrives at r: QEL_STORE_NOW (its identity
// attached when known) or QEL_STORE_HELD until its record comes (and, for a copy of another
// writer's sample, until r received that writer's own samples up to it), or QEL_STORE_REFUSE
// while r's history is full. The caller records instance ends for what it stores now.
int identityArrive(IdentityChannel *c, DDS_DataReaderImpl *r, const QelArrival *arrival,
                   const unsigned char writer[16], const ddsi_serdata *sample);
// r lost the writer: what it holds of it is stored first.
void identityWriterLost(IdentityChannel *c, DDS_DataReaderImpl *r, const unsigned char writer[16]);
// r is deleted: what it holds is freed.
void identityReaderGone(IdentityChannel *c, DDS_DataReaderImpl *r);

} // namespace qel::dds
