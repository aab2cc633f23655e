/* A writer's history in an SQLite database reached through the ODBC driver table, so that what a
 * PERSISTENT writer keeps for late joiners survives a restart of its process.
 *
 * One table, WH_SAMPLE, one row per sample the history holds:
 *   seq INTEGER PRIMARY KEY       the sample's place in the history: rows are read back in its
 *                                 order (a writer that restores what an earlier run stored
 *                                 numbers its own samples after the rows it found)
 *   key_only INTEGER NOT NULL     1 for a dispose or unregister, which carry the key only
 *   status_info INTEGER NOT NULL  the RTPS status info (dispose 1, unregister 2)
 *   source_timestamp INTEGER NOT NULL  nanoseconds since 1970
 *   data BLOB NOT NULL            the serialized sample, encapsulation header included
 *   original_guid BLOB            for a sample written under another writer's identity: that
 *   original_seq INTEGER            writer's GUID (16 octets) and sequence number, and the
 *   source_guid BLOB                source and related source GUIDs when known; NULL for one
 *   related_source_guid BLOB        written under the writer's own
 * A table of an earlier layout, without the identity columns, gets them when opened; its rows
 * read back under the writer's own identity. The rows an earlier version's restore left in a
 * table WH_RESTORED go in front of them when the store is opened with restore.
 *
 * Another table, WH_ACK, one row per run of sequence numbers a required group (durable
 * subscription) acknowledged of the samples written under one virtual writer's identity:
 *   role_name TEXT NOT NULL       the group's role name
 *   virtual_guid BLOB NOT NULL    the virtual writer's GUID (16 octets)
 *   first_seq INTEGER NOT NULL    the run's first and last sequence numbers, both included
 *   last_seq INTEGER NOT NULL
 * A database of an earlier layout gets it, empty, when opened.
 *
 * Another, WH_READER_STATE, one row per run of the sequence numbers of one virtual writer whose
 * samples the history committed (whether it still holds them or not): what the reader that
 * feeds the writer took and has stored, so that a restart skips it when that writer sends it
 * again. It lives here, not in a file of its own, so that it is written in the transaction of
 * the checkpoint that stores those samples and can never claim more than that:
 *   virtual_guid BLOB NOT NULL    the virtual writer's GUID (16 octets)
 *   first_seq INTEGER NOT NULL    the run's first and last sequence numbers, both included
 *   last_seq INTEGER NOT NULL
 * A database of an earlier layout gets it, empty, when opened. */
#ifndef odbc_HistoryStore_h
#define odbc_HistoryStore_h

#include "odbc/OdbcDriver.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QELOdbcHistoryStore;

struct QELOdbcHistoryRow {
    long long seq;
    int keyOnly;
    unsigned int statusInfo;
    long long sourceTimestamp;
    const unsigned char *data;
    unsigned int size;
    /* Written under another writer's identity: that writer's GUID and sequence number and, with
     * hasSources, the source and related source GUIDs. */
    int hasOrigin;
    unsigned char originalGuid[16];
    long long originalSeq;
    int hasSources;
    unsigned char sourceGuid[16];
    unsigned char relatedSourceGuid[16];
};

/* Opens (creating when missing) the history in the database of `connection` (driver attributes
 * with ";Database=<file>"), with the given user and password (NULL: none). Without `restore`
 * what an earlier run stored is dropped; with it, it stays where it is, to be read back and
 * removed as any other row, so that a crash at any time keeps it. NULL on failure, the driver's
 * message logged. */
struct QELOdbcHistoryStore *QELOdbcHistoryStore_open(const DLDRIVEROdbc *driver,
                                                     const char *connection, const char *username,
                                                     const char *password, int restore);
/* Adds and removals join one transaction, which QELOdbcHistoryStore_commit ends: the writer
 * commits once per batch it sends, as one transaction per row would cost many times more. Added
 * rows are kept (copied) and written several in one statement, at the latest by the commit; a
 * row removed before it was written is never written. */
/* 1 when the row was taken; 0, logged, when it could not be, or when rows written with it
 * could not be (those rows are then not stored). */
int QELOdbcHistoryStore_add(struct QELOdbcHistoryStore *self, const struct QELOdbcHistoryRow *row);
/* 1 when the sample `seq` was removed (or was not stored). */
int QELOdbcHistoryStore_remove(struct QELOdbcHistoryStore *self, long long seq);
/* Writes the rows still kept and makes what was added and removed since the last commit
 * durable. 1 on success (also when there was nothing to commit); 0, the driver's message
 * logged, when rows could not be written or the transaction failed (its changes then rolled
 * back). */
int QELOdbcHistoryStore_commit(struct QELOdbcHistoryStore *self);
/* The highest sequence number stored (0: none), the rows added and not written yet included: a
 * writer that restores what an earlier run stored reads it back with QELOdbcHistoryStore_read,
 * where it stays, and numbers what it adds from there on. 1 on success; 0, logged, when it
 * cannot be read. */
int QELOdbcHistoryStore_lastSeq(struct QELOdbcHistoryStore *self, long long *seq);
/* Writes the rows added and not written yet into the open transaction; 1 when all were. */
int QELOdbcHistoryStore_flush(struct QELOdbcHistoryStore *self);
/* Hands the stored rows from the sample `fromSeq` on, at most `maxRows` of them, to `onRow` in
 * sequence order (each row valid during the call); what was added and not written yet is written
 * first. 1 on success, 0 (logged) when they could not be read. */
int QELOdbcHistoryStore_read(struct QELOdbcHistoryStore *self, long long fromSeq, int maxRows,
                             void (*onRow)(void *arg, const struct QELOdbcHistoryRow *row),
                             void *arg);
/* A run of sequence numbers the required group `roleName` acknowledged of the samples written
 * under the virtual writer `virtualGuid`. */
struct QELOdbcHistoryAck {
    const char *roleName;
    unsigned char virtualGuid[16];
    long long firstSeq;
    long long lastSeq;
};
/* Replaces what is stored of the group `roleName` by the `count` runs of `acks` (their role names
 * are not read), in the transaction the next commit ends; the other groups' rows stay. 1 on
 * success; 0, logged, when the rows could not be written. */
int QELOdbcHistoryStore_setAcks(struct QELOdbcHistoryStore *self, const char *roleName,
                                const struct QELOdbcHistoryAck *acks, int count);
/* Hands every stored run to `onAck` (valid during the call). 1 on success; 0, logged, when the
 * rows could not be read. */
int QELOdbcHistoryStore_readAcks(struct QELOdbcHistoryStore *self,
                                 void (*onAck)(void *arg, const struct QELOdbcHistoryAck *ack),
                                 void *arg);
/* A run of sequence numbers, both ends included. */
struct QELOdbcSeqRun {
    long long firstSeq;
    long long lastSeq;
};
/* Replaces the stored reader state of the virtual writer `virtualGuid` (16 octets) by the
 * `count` runs of `runs` (none: the writer's rows go), in the transaction the next commit ends.
 * 1 on success; 0, logged, when the rows could not be written. */
int QELOdbcHistoryStore_setReaderState(struct QELOdbcHistoryStore *self,
                                       const unsigned char *virtualGuid,
                                       const struct QELOdbcSeqRun *runs, int count);
/* Hands every stored run of the reader state to `onRun` with its writer's GUID (valid during the
 * call). 1 on success; 0, logged, when the rows could not be read. */
int QELOdbcHistoryStore_readReaderState(struct QELOdbcHistoryStore *self,
                                        void (*onRun)(void *arg, const unsigned char *virtualGuid,
                                                      const struct QELOdbcSeqRun *run),
                                        void *arg);
/* The rows this process's stores could not store (their insert or its transaction's commit
 * failed, e.g. on a full disk) and the removals that did not reach the database, since the
 * process started. */
long long QELOdbcHistoryStore_unstoredCount(void);
/* Commits what is pending and closes the database. */
void QELOdbcHistoryStore_close(struct QELOdbcHistoryStore *self);

#ifdef __cplusplus
}
#endif

#endif /* odbc_HistoryStore_h */
