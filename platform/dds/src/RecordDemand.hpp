// Identity records on demand: a writer with a history of ours (TRANSIENT or PERSISTENT) sends
// records only once a reader of records in another process matched its companion. Until then
// each sample keeps its identity on its serdata in the history; the first such reader makes the
// writer record what its history holds, then every sample it sends. A record costs about what its
// sample costs (a second keyed sample, kept per instance for late joiners), and only readers of
// this layer read them.
#pragma once

#include <dds/dds.h>

#include <memory>

struct DDS_DataWriterImpl;

namespace qel::dds {

struct IdentityRecorder;
struct RecordDemand;
struct WriterHistory;

// The demand of w's companion, whose listener (`listener`) now reports its matches to it. Records
// flow from the start, until recordDemandDefer.
std::shared_ptr<RecordDemand> recordDemandNew(DDS_DataWriterImpl *w, dds_listener_t *listener);
// w, which keeps a history of ours and has written nothing yet (not even what the history
// restores), sends no records until a reader of records matches; without the thread that starts
// them it keeps sending them (recordDemandActive tells).
void recordDemandDefer(RecordDemand *d);
// w holds the companion now: a reader of records that matched it (the companion's listener told
// since its creation), or matches from now on, starts the records.
void recordDemandArm(RecordDemand *d);
// Whether w sends records now. Called under w's send lock.
bool recordDemandActive(const RecordDemand *d);
// Starts no records any more and returns once a start under way has ended: before w's history
// goes.
void recordDemandClose(RecordDemand *d);
// The same when the Cyclone writer d was made for goes (w deleted or its writer replaced), with
// its companion `recorder` and its `history`: a start still owed to a reader of records that
// matched runs here, since that reader's process holds the writer's samples until their records
// come and lets them go without them once the writer is gone.
void recordDemandEnd(RecordDemand *d, const IdentityRecorder &recorder, WriterHistory *history);
// Test support: while paused, no start runs (DDS_DataWriter_pause_identity_record_startsI).
void recordDemandPauseStarts(bool paused);

} // namespace qel::dds
