// The history a TRANSIENT or PERSISTENT writer keeps for readers that join late.
//
// Cyclone keeps a writer's samples after every reader acknowledged them only for TRANSIENT_LOCAL
// writers; for the stronger kinds it expects a durability service that it does not have. Such a
// writer gets this history in place of Cyclone's: every sample, dispose and unregister it wrote,
// as its history QoS bounds them per instance, served to every reader that matches later.
#pragma once

// Cyclone's internal headers clash with our DDS names, so this one includes none of ours.
#include <dds/dds.h>

#include "odbc/HistoryStore.h"
#include "reda/SeqIntervals.hpp"

#include <array>
#include <map>
#include <string>
#include <vector>

struct ddsi_serdata;
struct ddsi_sertype;

namespace qel::dds {

// The octets of the sample itself, without the zeros a short key has on the wire (RawType.cxx).
uint32_t rawSerdataOwnSize(const struct ddsi_serdata *d);

// Where a PERSISTENT writer's history is stored: the ODBC driver table (the text of its address),
// the connection string of the database, user and password (NULL: none), and whether what an
// earlier run stored is written again. What it stores becomes durable at a checkpoint: at a
// flush of the writer once `checkpointVolume` samples were stored or dropped since the last one,
// and, with a `checkpointPeriodMs` above 0, at the latest that long after the first of them.
// Without `inMemory`, a sample's bytes leave memory once its checkpoint made them durable (the
// history keeps its key, status, identity and sequence number) and are read back from storage,
// `readBatch` rows at a time, when the writer sends them again.
// With an `ackPeriodMs` above 0 it also stores, that often and when the writer goes, what its
// required groups acknowledged of the samples written under virtual writers' identities, and a
// restore gives that back to the groups: a restored sample they had acknowledged no longer waits
// for them.
struct WriterHistoryStorage {
    const char *driver = nullptr;
    const char *connection = nullptr;
    const char *username = nullptr;
    const char *password = nullptr;
    bool restore = false;
    int32_t checkpointVolume = 1;
    int32_t checkpointPeriodMs = 0;
    int32_t ackPeriodMs = 0;
    bool inMemory = true;
    int32_t readBatch = 20000;
    // Above 0, the history also keeps the reader state (writerHistoryReaderState), written in the
    // transaction of a checkpoint once this many samples were stored since it was last written,
    // and when the writer goes.
    int32_t readerStateFrequency = 0;
};

// A group of readers of one role name of which `quorum` must acknowledge a sample before the
// history may let it go.
struct RequiredGroup {
    std::string roleName;
    int32_t quorum;
};

struct WriterHistory;

// What the history does beyond keeping samples: a disposed instance goes once every reader and
// required group acknowledged its dispose and `purgeDisposedDelay` nanoseconds passed (negative:
// it stays), and, with `trackVirtualWriters`, the history keeps which virtual writers (the
// writers whose identity its samples were written under) it holds samples of.
struct WriterHistoryLifecycle {
    int64_t purgeDisposedDelay = -1;
    bool trackVirtualWriters = false;
};

// The resource limits of the history, as a DDS writer's: at most `maxSamples` samples (disposes
// and unregisters included), `maxInstances` instances and `maxSamplesPerInstance` samples of one
// instance; -1 for no limit. Checked consistent (positive, and per instance at most the total)
// by the writer's QoS.
struct WriterHistoryLimits {
    int32_t maxSamples = -1;
    int32_t maxInstances = -1;
    int32_t maxSamplesPerInstance = -1;
};

using GuidBytes = std::array<unsigned char, 16>;
// A virtual writer and the highest of its sequence numbers the history held.
struct VirtualWriterHeld {
    GuidBytes guid;
    int64_t last;
};
// Sequence numbers by virtual writer.
using VirtualSeqs = std::map<GuidBytes, qel::reda::SeqIntervals>;
// What a required group acknowledged, by virtual writer.
using VirtualAcks = VirtualSeqs;

// Replaces the history of the Cyclone writer `writer` (just made, nothing written yet) of the
// sertype `type` by one that keeps KEEP_ALL or the last `depth` samples of each instance within
// `limits`, also in the database of `storage` when given: restored samples are written again at
// once. A sample that `required` groups have not acknowledged yet stays beyond `depth` until
// they have. NULL
// when the writer cannot be reached or the storage cannot be opened; the history lives as long
// as the Cyclone writer. `records` is told of each restored sample before it goes.
struct RestoredRecords {
    // Writes the sample's identity record; `seq` is the sequence number the sample gets.
    void (*record)(void *arg, const ddsi_serdata *sample, int64_t seq) = nullptr;
    void *arg = nullptr;
    dds_entity_t writer = 0; // flushed before the restored samples are
    // The writer's companion of identity records (0: none; nothing written on it yet) and its
    // type: it gets a history that keeps the record of each sample as long as this history holds
    // the sample (and until its readers acknowledged it), so that a reader of records that joins
    // late gets the records of all it may get, those of samples kept beyond `depth` included.
    dds_entity_t companion = 0;
    const ddsi_sertype *companionType = nullptr;
};
// The sequence number of the sample an identity record names (IdentityChannel.cxx); 0 when
// `record` is not one.
int64_t identityRecordSampleSeq(const ddsi_serdata *record);
// The identity a sample was written under, when not its writer's own (what the sample's serdata
// keeps as its origin), to and from the identity fields of a stored row: this file and the
// history's see none of our DDS types. False when the sample has none.
bool storedOriginOf(const ddsi_serdata *sample, QELOdbcHistoryRow &row);
// Gives a sample (just made, not sent yet) the row's identity; false when out of memory.
bool storedOriginSet(ddsi_serdata *sample, const QELOdbcHistoryRow &row);
// A key-only serdata standing for `sample` in place of its bytes (instance, status info, timestamp
// and identity); NULL when the sample's type has none or out of memory.
ddsi_serdata *keyStandIn(const ddsi_serdata *sample);
// The virtual writer and sequence number a sample was written under, when not its writer's own.
bool originIdentity(const ddsi_serdata *sample, GuidBytes &guid, int64_t &seq);

WriterHistory *writerHistoryInstall(dds_entity_t writer, const ddsi_sertype *type, bool keepAll,
                                    int32_t depth, const WriterHistoryLimits &limits,
                                    const WriterHistoryStorage *storage,
                                    const std::vector<RequiredGroup> &required,
                                    const RestoredRecords &records,
                                    const WriterHistoryLifecycle &lifecycle);

// Whether the history can take `sample` within its limits, as a DDS writer decides before it
// writes: KEEP_LAST replaces the oldest sample of its instance at the depth, and at max_samples
// the oldest sample of an instance that holds more than one (no required group waiting for it);
// otherwise a sample beyond a limit, KEEP_ALL's or a new instance's beyond max_instances, is
// refused. Only room that acknowledgments make can come between this and the write, so the
// writer asks under the lock that orders its writes.
bool writerHistoryAdmits(WriterHistory *history, const ddsi_serdata *sample);

// Makes what the writer stored since the last checkpoint durable when a checkpoint is due: the
// writer calls it once per batch it sends (after each write when it does not batch), so that a
// batch costs at most one transaction.
void writerHistoryCommit(WriterHistory *history);

// The reader state of a stored history that keeps one: by virtual writer, the sequence numbers
// of the samples written under its identity that a checkpoint committed, whether the history
// still holds them or not; an earlier run's (restored) included. The reader that feeds the
// writer skips them when their writer sends them again after a restart. Throws std::bad_alloc.
VirtualSeqs writerHistoryReaderState(WriterHistory *history);

// A sample the history holds, with a reference of the caller's (ddsi_serdata_unref releases it).
struct HeldSample {
    int64_t seq;
    ddsi_serdata *sample;
};
// What the history holds now, oldest first: of a sample whose bytes it keeps in storage only, a
// key-only stand-in with its status info, timestamp and identity. Throws std::bad_alloc.
std::vector<HeldSample> writerHistoryHeld(WriterHistory *history);
// The sequence number of the last sample the history holds; 0 when it holds none.
int64_t writerHistoryLastHeld(WriterHistory *history);
// A page of what the history holds, oldest first, every sample whole: the samples after `after`
// up to `upTo`, those kept in storage only read back (one that cannot be read is left out,
// logged); `after` moves to the last sample the page looked at, and stays when none is left. A
// history that keeps samples in storage only looks at a read batch of them at most, so that a
// walk page by page holds no more than a late joiner's reads do. Throws std::bad_alloc.
std::vector<HeldSample> writerHistoryHeldWhole(WriterHistory *history, int64_t &after,
                                               int64_t upTo);

// The records of `held` (what writerHistoryHeld gave) were written: those of samples the history
// let go meanwhile, whose going found no record to forget, are forgotten now.
void writerHistoryRecorded(WriterHistory *history, const std::vector<HeldSample> &held);

// Replaces the required groups; what the remaining groups acknowledged is kept, and samples no
// group waits for any longer go at once. False when out of memory.
bool writerHistorySetRequired(WriterHistory *history, const std::vector<RequiredGroup> &required);

// Changes the delay after which disposed instances go (negative: never).
void writerHistorySetPurgeDelay(WriterHistory *history, int64_t purgeDisposedDelay);

// The virtual writers the history holds samples of (tracked only). Throws std::bad_alloc.
std::vector<VirtualWriterHeld> writerHistoryVirtualWriters(WriterHistory *history);
// Moves the virtual writers whose last held sample left since the last call into `emptied`;
// false, at the cost of an atomic read, when there are none.
bool writerHistoryTakeEmptied(WriterHistory *history, std::vector<VirtualWriterHeld> &emptied);

// What the required group of `roleName` acknowledged of the samples written under virtual
// writers' identities: those the group's readers acknowledged here and those added below. False
// when the history has no such group. Throws std::bad_alloc.
bool writerHistoryGroupAcks(WriterHistory *history, const std::string &roleName, VirtualAcks &acks);
// Adds what the group acknowledged elsewhere (another writer's readers of that role): a held
// sample of those virtual writers and sequence numbers no longer waits for the group. False when
// the history has no such group, or out of memory.
bool writerHistoryAddGroupAcks(WriterHistory *history, const std::string &roleName,
                               const VirtualAcks &acks);

} // namespace qel::dds
