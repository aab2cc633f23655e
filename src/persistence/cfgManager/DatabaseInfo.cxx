/* The persisted-topic and durable-subscription rows of the group-information database. */
#include "persistence/cfgManager/DatabaseManager.h"

#include "persistence/cfgManager/DatabaseHandles.h"

#include "osapi/Time.h"
#include "persistence/common/PersistenceLog.h"

#include <cstdio>
#include <cstring>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_CONFIG

namespace {

// Differs from SQL_SUCCESS (0) and SQL_NO_DATA (100), so a caller can tell a failure from a row
// and from the end of the rows.
constexpr SQLRETURN kFailure = -1;
constexpr uint32_t kWordMax = 0xFFFFFFFFu;

// Taking the array by reference makes sizeof give the whole buffer. A longer name is cut to
// PERSISTENCE_DATABASE_NAME_MAX characters and is still terminated; callers for which a cut name
// would be wrong check the length first.
void copyName(char (&target)[PERSISTENCE_DATABASE_NAME_MAX + 1], const char *source) {
    std::snprintf(target, sizeof(target), "%s", source);
}

// Negative lengths other than SQL_NULL_DATA count as bytes here, so code that copies by the length
// has to reject them itself.
bool hasBytes(SQLLEN length) {
    return length != SQL_NULL_DATA && length != 0;
}

// Only the left length is looked at, so the two lengths must have been found equal before the
// call. NULL and empty columns compare equal without their pointers being read.
bool sameBytes(SQLLEN length, const unsigned char *left, const unsigned char *right) {
    return !hasBytes(length) || std::memcmp(left, right, static_cast<size_t>(length)) == 0;
}

/* Points a row's type-bytes column at `bytes`: NULL or a negative length is a NULL column. */
void setBytes(unsigned char **column, SQLLEN *length, SQLLEN *capacity, unsigned char *bytes,
              SQLLEN byteCount) {
    // The row only borrows the bytes, which must outlive it. The capacity is set to the length, as
    // nothing is known of space beyond it; a non-null pointer with length 0 stays an empty column,
    // distinct from NULL.
    const bool null = bytes == nullptr || byteCount < 0;
    *column = null ? nullptr : bytes;
    *length = null ? SQL_NULL_DATA : byteCount;
    *capacity = null ? 0 : byteCount;
}

/* Runs a prepared statement; -1 with the driver's message on failure. */
SQLRETURN execute(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt) {
    // Every code but SQL_SUCCESS counts as failure, SQL_SUCCESS_WITH_INFO and SQL_NO_DATA
    // included.
    if (self->odbcDriver.executeFcn(stmt) != SQL_SUCCESS) {
        PERSISTENCEDatabaseManager_logOdbcError(self, stmt);
        return kFailure;
    }
    return SQL_SUCCESS;
}

/* Fetches the next row of a prepared select: 0 a row, 100 no more, -1 (logged) failure. */
SQLRETURN fetch(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt) {
    // The end of the rows is an ordinary result and is passed on without a log entry.
    const SQLRETURN rc = self->odbcDriver.fetchFcn(stmt);
    if (rc == SQL_SUCCESS || rc == SQL_NO_DATA) {
        return rc;
    }
    PERSISTENCEDatabaseManager_logOdbcError(self, stmt);
    return kFailure;
}

SQLRETURN closeCursor(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt) {
    // SQL_CLOSE discards pending rows but keeps the statement prepared and bound, so it can be
    // executed again, which SQL_DROP would not allow.
    if (self->odbcDriver.freeStmtFcn(stmt, SQL_CLOSE) != SQL_SUCCESS) {
        PERSISTENCEDatabaseManager_logOdbcError(self, stmt);
        return kFailure;
    }
    return SQL_SUCCESS;
}

/* Insert, and update when the key is taken already; only the update's failure is reported. */
SQLRETURN upsert(PERSISTENCEDatabaseManager *self, SQLHSTMT insert, SQLHSTMT update) {
    const DLDRIVEROdbc &odbc = self->odbcDriver;
    // Closes whatever an earlier run left open. The result is ignored, since a real problem shows
    // up in the execution that follows.
    odbc.freeStmtFcn(insert, SQL_CLOSE);
    if (odbc.executeFcn(insert) == SQL_SUCCESS) {
        return SQL_SUCCESS;
    }
    // Reached after any failed insert, whatever its cause; the insert's message is not logged
    // because an existing key is an expected case. Both statements must already have their values
    // in place, as nothing is copied or bound here.
    odbc.freeStmtFcn(update, SQL_CLOSE);
    return execute(self, update);
}

/* The timestamp column: NTP seconds in the high word, the fraction in the low word. */
DDS_LongLong timeToColumn(const DDS_Time_t &time) {
    QELNtpTime ntp;
    // For example, NTP seconds 1 with fraction 0x80000000 become 0x0000000180000000, which is
    // 6442450944 in the column.
    QELNtpTime_packFromNanosec(&ntp, time.sec, time.nanosec);
    uint32_t high;
    uint32_t low;
    // Seconds that do not fit the high word are clamped to the largest value but one, which keeps
    // them apart from the all-ones pattern of the next branch.
    if (ntp.sec >= static_cast<int64_t>(kWordMax)) {
        high = kWordMax;
        low = kWordMax - 1u;
    } else if (ntp.sec == -1 && (ntp.frac == kWordMax || ntp.frac == 0)) {
        high = kWordMax;
        low = kWordMax;
    } else {
        high = static_cast<uint32_t>(ntp.sec);
        low = ntp.frac;
    }
    return static_cast<DDS_LongLong>((static_cast<uint64_t>(high) << 32) | low);
}

// Splits the column into the words that timeToColumn joined: 6442450944 gives seconds 1 and
// fraction 0x80000000. The high word is widened without a sign, so the seconds enter the unpacking
// as 0 to 4294967295, never negative.
DDS_Time_t timeFromColumn(DDS_LongLong column) {
    const uint64_t bits = static_cast<uint64_t>(column);
    const QELNtpTime ntp = {static_cast<int64_t>(bits >> 32), static_cast<uint32_t>(bits)};
    int64_t sec = 0;
    uint32_t nanosec = 0;
    QELNtpTime_unpackToNanosec(&sec, &nanosec, &ntp);
    return DDS_Time_t{static_cast<DDS_Long>(sec), nanosec};
}

} // namespace

extern "C" {

// Builds a row from the caller's values. Names, GUIDs and QoS are copied, while the type code and
// type object stay the caller's memory. Those two and the durability service may be absent and
// then become NULL columns; any other missing pointer gives 0 with the row untouched.
int PERSISTENCEDatabaseTsInfo_initialize(PERSISTENCEDatabaseTsInfo *self,
                                         const PERSISTENCEDatabaseTsInfoValues *values) {
    PERSISTENCELog_precondition(
        SUBMODULE,
        self == nullptr || values == nullptr || values->participantName == nullptr ||
            values->topicSetName == nullptr || values->topicName == nullptr ||
            values->typeName == nullptr || values->dwVirtualGuid == nullptr ||
            values->drVirtualGuid == nullptr,
        return 0);
    // Clears the fields that the optional values below may leave unset, such as the durability
    // service and its packed delay.
    std::memset(self, 0, sizeof(*self));
    copyName(self->participantName, values->participantName);
    copyName(self->topicSetName, values->topicSetName);
    copyName(self->topicName, values->topicName);
    copyName(self->typeName, values->typeName);
    self->dwVirtualGuid = *values->dwVirtualGuid;
    self->drVirtualGuid = *values->drVirtualGuid;
    self->maxSampleSerializedSize = values->maxSampleSerializedSize;
    self->keyedTopic = values->keyedTopic ? 1 : 0;
    self->_cxx_typeid = values->typeId;
    setBytes(&self->typeCode, &self->typeCodeLength, &self->typeCodeCapacity, values->typeCode,
             values->typeCodeLength);
    setBytes(&self->typeObject, &self->typeObjectLength, &self->typeObjectCapacity,
             values->typeObject, values->typeObjectLength);
    const DDS_DurabilityServiceQosPolicy *durabilityService = values->durabilityService;
    // One indicator value goes to all six durability service columns, so they are NULL together or
    // set together. getNextTsInfo relies on this when it tests the first one only.
    const SQLLEN qosIndicator = durabilityService != nullptr ? 0 : SQL_NULL_DATA;
    for (SQLLEN &indicator : self->durabilityServiceQosNullValues) {
        indicator = qosIndicator;
    }
    if (durabilityService != nullptr) {
        self->durabilityServiceQos = *durabilityService;
        // The delay is stored in one integer, seconds in the high word and nanoseconds in the low
        // word: 5 s and 250 ns give 5 * 4294967296 + 250 = 21474836730.
        self->service_cleanup_delay = static_cast<DDS_LongLong>(
            (static_cast<uint64_t>(durabilityService->service_cleanup_delay.sec) << 32) |
            durabilityService->service_cleanup_delay.nanosec);
    }
    return 1;
}

// Copies a row by value while the target keeps its own byte buffers. Every check comes before the
// first write, so a refused copy leaves the target as it was.
int PERSISTENCEDatabaseTsInfo_copy(PERSISTENCEDatabaseTsInfo *target,
                                   const PERSISTENCEDatabaseTsInfo *source) {
    PERSISTENCELog_preconditionNull(SUBMODULE, target, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, source, return 0);
    if (target == source) {
        return 1;
    }
    // Nothing has to be moved when both rows point at the same buffer or when the source column is
    // NULL or empty.
    const bool copyTypeCode =
        target->typeCode != source->typeCode && hasBytes(source->typeCodeLength);
    const bool copyTypeObject =
        target->typeObject != source->typeObject && hasBytes(source->typeObjectLength);
    /* The bytes go into the target's own buffers, which must hold them. */
    PERSISTENCELog_precondition(SUBMODULE,
                                copyTypeCode && (source->typeCodeLength < 0 ||
                                                 source->typeCodeLength > target->typeCodeCapacity),
                                return 0);
    PERSISTENCELog_precondition(
        SUBMODULE,
        copyTypeObject &&
            (source->typeObjectLength < 0 || source->typeObjectLength > target->typeObjectCapacity),
        return 0);

    // The structure assignment below overwrites the target's pointers and capacities with the
    // source's. They are saved here and put back after it; otherwise the target would lose its own
    // buffers and share the source's memory.
    unsigned char *typeCode = target->typeCode;
    unsigned char *typeObject = target->typeObject;
    const SQLLEN typeCodeCapacity = target->typeCodeCapacity;
    const SQLLEN typeObjectCapacity = target->typeObjectCapacity;
    *target = *source;
    // The lengths stay those of the source. For a NULL or empty source column the old bytes remain
    // in the buffer, and only the length tells that they do not count.
    target->typeCode = typeCode;
    target->typeObject = typeObject;
    target->typeCodeCapacity = typeCodeCapacity;
    target->typeObjectCapacity = typeObjectCapacity;
    if (copyTypeCode) {
        std::memcpy(typeCode, source->typeCode, static_cast<size_t>(source->typeCodeLength));
    }
    if (copyTypeObject) {
        std::memcpy(typeObject, source->typeObject, static_cast<size_t>(source->typeObjectLength));
    }
    return 1;
}

// Compares the contents of two rows; buffer addresses and capacities take no part. Null arguments
// give 0, the same answer as a difference.
int PERSISTENCEDatabaseTsInfo_equals(const PERSISTENCEDatabaseTsInfo *left,
                                     const PERSISTENCEDatabaseTsInfo *right) {
    PERSISTENCELog_preconditionNull(SUBMODULE, left, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, right, return 0);
    const size_t nameMax = PERSISTENCE_DATABASE_NAME_MAX;
    // The order of the tests matters for the type bytes: each length comparison stands before its
    // sameBytes call, so the bytes are compared only over a length both sides share.
    if (left->keyedTopic != right->keyedTopic ||
        left->maxSampleSerializedSize != right->maxSampleSerializedSize ||
        std::memcmp(&left->dwVirtualGuid, &right->dwVirtualGuid, sizeof(DDS_GUID_t)) != 0 ||
        std::memcmp(&left->drVirtualGuid, &right->drVirtualGuid, sizeof(DDS_GUID_t)) != 0 ||
        std::strncmp(left->participantName, right->participantName, nameMax) != 0 ||
        std::strncmp(left->topicName, right->topicName, nameMax) != 0 ||
        std::strncmp(left->topicSetName, right->topicSetName, nameMax) != 0 ||
        std::strncmp(left->typeName, right->typeName, nameMax) != 0 ||
        left->typeCodeLength != right->typeCodeLength ||
        !sameBytes(left->typeCodeLength, left->typeCode, right->typeCode) ||
        left->typeObjectLength != right->typeObjectLength ||
        !sameBytes(left->typeObjectLength, left->typeObject, right->typeObject) ||
        left->_cxx_typeid != right->_cxx_typeid) {
        return 0;
    }
    // Only whether a column is NULL counts here. Two indicators that differ but are both not
    // SQL_NULL_DATA are treated as equal.
    for (int i = 0; i < 6; ++i) {
        if ((left->durabilityServiceQosNullValues[i] == SQL_NULL_DATA) !=
            (right->durabilityServiceQosNullValues[i] == SQL_NULL_DATA)) {
            return 0;
        }
    }
    // The loop has shown the same NULL pattern on both sides, so testing the left row is enough.
    // The policy of a NULL row is skipped because its contents depend on its origin: initialize
    // leaves zeros, while getNextTsInfo fills in defaults such as a history depth of 1.
    if (left->durabilityServiceQosNullValues[0] != SQL_NULL_DATA) {
        const DDS_DurabilityServiceQosPolicy &l = left->durabilityServiceQos;
        const DDS_DurabilityServiceQosPolicy &r = right->durabilityServiceQos;
        if (l.history_depth != r.history_depth || l.history_kind != r.history_kind ||
            l.max_instances != r.max_instances || l.max_samples != r.max_samples ||
            l.max_samples_per_instance != r.max_samples_per_instance ||
            l.service_cleanup_delay.sec != r.service_cleanup_delay.sec ||
            l.service_cleanup_delay.nanosec != r.service_cleanup_delay.nanosec) {
            return 0;
        }
    }
    return left->service_cleanup_delay == right->service_cleanup_delay ? 1 : 0;
}

// Starts a walk over the persisted topics of one group, continued by getNextTsInfo until it gives
// 100 and finished by endTsInfoIteration. Overlong names are refused rather than cut, since a cut
// name could select another group's rows.
SQLRETURN PERSISTENCEDatabaseManager_beginTsInfoIteration(PERSISTENCEDatabaseManager *self,
                                                          const char *participantName,
                                                          const char *topicSetName) {
    PERSISTENCELog_precondition(SUBMODULE,
                                self == nullptr || participantName == nullptr ||
                                    topicSetName == nullptr ||
                                    std::strlen(participantName) > PERSISTENCE_DATABASE_NAME_MAX ||
                                    std::strlen(topicSetName) > PERSISTENCE_DATABASE_NAME_MAX,
                                return kFailure);
    // The names go into the manager's own row before the select is executed, so whatever that row
    // held before is lost.
    copyName(self->_tsInfo.participantName, participantName);
    copyName(self->_tsInfo.topicSetName, topicSetName);
    // Ends an earlier walk that was left open. Its result is not needed, as the execution reports
    // its own failure.
    closeCursor(self, self->_hStmtSelectTsInfo);
    return execute(self, self->_hStmtSelectTsInfo);
}

// The row handed out is the manager's `_tsInfo`, not a copy. It holds only until the next fetch,
// begin or assertTsInfo, so a caller that needs it longer must copy it. At the end of the rows and
// on failure the pointer is null.
SQLRETURN PERSISTENCEDatabaseManager_getNextTsInfo(PERSISTENCEDatabaseManager *self,
                                                   PERSISTENCEDatabaseTsInfo **tsInfo) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return kFailure);
    PERSISTENCELog_preconditionNull(SUBMODULE, tsInfo, return kFailure);
    *tsInfo = nullptr;
    const SQLRETURN rc = fetch(self, self->_hStmtSelectTsInfo);
    if (rc != SQL_SUCCESS) {
        return rc;
    }
    PERSISTENCEDatabaseTsInfo &row = self->_tsInfo;
    DDS_DurabilityServiceQosPolicy &qos = row.durabilityServiceQos;
    // A row stored without a durability service gets usable values instead of leftovers from the
    // previous row: keep last with depth 1, no cleanup delay, and -1 for the three resource
    // limits.
    if (row.durabilityServiceQosNullValues[0] == SQL_NULL_DATA) {
        qos.service_cleanup_delay = DDS_Duration_t{0, 0};
        qos.history_kind = DDS_KEEP_LAST_HISTORY_QOS;
        qos.history_depth = 1;
        qos.max_samples = -1;
        qos.max_instances = -1;
        qos.max_samples_per_instance = -1;
    } else {
        // Reverses the packing of initialize: 21474836730 gives 5 in the high word, the seconds,
        // and 250 in the low word, the nanoseconds.
        const uint64_t delay = static_cast<uint64_t>(row.service_cleanup_delay);
        qos.service_cleanup_delay.sec = static_cast<DDS_Long>(delay >> 32);
        qos.service_cleanup_delay.nanosec = static_cast<DDS_UnsignedLong>(delay);
    }
    *tsInfo = &row;
    return SQL_SUCCESS;
}

SQLRETURN PERSISTENCEDatabaseManager_endTsInfoIteration(PERSISTENCEDatabaseManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return kFailure);
    // Without this the select's cursor stays open until the next beginTsInfoIteration closes it.
    return closeCursor(self, self->_hStmtSelectTsInfo);
}

// Stores a row whether or not its key exists yet, in three steps whose order matters: copy into
// the manager's row, bind its values, then insert or update.
SQLRETURN PERSISTENCEDatabaseManager_assertTsInfo(PERSISTENCEDatabaseManager *self,
                                                  const PERSISTENCEDatabaseTsInfo *tsInfo) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return kFailure);
    PERSISTENCELog_preconditionNull(SUBMODULE, tsInfo, return kFailure);
    // Fails when the type code or type object is larger than the manager's buffer for it. A row
    // obtained from getNextTsInfo can be passed straight back, because copying a row onto itself
    // succeeds at once.
    if (!PERSISTENCEDatabaseTsInfo_copy(&self->_tsInfo, tsInfo)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "persisted topic row");
        return kFailure;
    }
    if (!PERSISTENCEDatabaseManager_bindTsInfoValues(self)) {
        return kFailure;
    }
    return upsert(self, self->_hStmtInsertTsInfo, self->_hStmtUpdateTsInfo);
}

// Replaces the type id of one stored topic. The old id in `tsInfo` is part of the condition, so a
// row that already carries another id is left alone.
SQLRETURN PERSISTENCEDatabaseManager_changeTsInfoTypeId(PERSISTENCEDatabaseManager *self,
                                                        const PERSISTENCEDatabaseTsInfo *tsInfo,
                                                        DDS_UnsignedLongLong typeId) {
    PERSISTENCELog_precondition(SUBMODULE, self == nullptr || tsInfo == nullptr, return kFailure);
    char sql[PERSISTENCE_DATABASE_SQL_MAX];
    if (!PERSISTENCEDatabaseManager_formatSql(
            sql,
            "UPDATE %s SET type_id = ? WHERE participant_name = ? and topic_set_name = ? and "
            "topic_name = ? and type_name = ? and type_id = ?",
            PERSISTENCE_DATABASE_GROUP_INFO_TABLE)) {
        return kFailure;
    }
    // The driver reads bound parameters at execution and takes non-const pointers, so the names
    // are held in local arrays that live until the statement has run.
    char names[4][PERSISTENCE_DATABASE_NAME_MAX + 1];
    copyName(names[0], tsInfo->participantName);
    copyName(names[1], tsInfo->topicSetName);
    copyName(names[2], tsInfo->topicName);
    copyName(names[3], tsInfo->typeName);
    // The new id fills the first placeholder and the old one the sixth; the four names take the
    // places between them.
    DDS_UnsignedLongLong ids[2] = {typeId, tsInfo->_cxx_typeid};
    const DLDRIVEROdbc &odbc = self->odbcDriver;
    // A statement for this call only. Its holder drops it on every return below, and being
    // declared after the buffers it is destroyed before them.
    PERSISTENCEDatabaseStatement stmt(self);
    if (stmt.get() == SQL_NULL_HSTMT) {
        return kFailure;
    }
    // The unsigned id is bound as a signed 64-bit integer with its bits unchanged, so an id of
    // 0xFFFFFFFFFFFFFFFF appears as -1 in the column. New and old id are treated alike, which
    // keeps the comparison exact.
    const auto bindId = [&](SQLUSMALLINT number, DDS_UnsignedLongLong *id) {
        return odbc.bindParameterFcn(stmt.get(), number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT,
                                     0, 0, id, 0, nullptr) == SQL_SUCCESS;
    };
    // The chain stops at the first call that fails, so the message logged afterwards belongs to
    // that call.
    bool bound = odbc.prepareFcn(stmt.get(), (SQLCHAR *)sql, SQL_NTS) == SQL_SUCCESS &&
                 bindId(1, &ids[0]) && bindId(6, &ids[1]);
    for (SQLUSMALLINT i = 0; bound && i < 4; ++i) {
        bound =
            odbc.bindParameterFcn(stmt.get(), i + 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                  PERSISTENCE_DATABASE_NAME_MAX, 0, names[i],
                                  PERSISTENCE_DATABASE_NAME_MAX + 1, &self->_nts) == SQL_SUCCESS;
    }
    if (!bound) {
        // The message is read from the statement, so it must be logged before the holder drops it.
        stmt.fail();
        return kFailure;
    }
    return execute(self, stmt.get());
}

// Builds a durable-subscription row that owns all its data. Timestamp, writer GUID and sequence
// number are optional and stay zero when absent. The column forms `ts` and `sn` also stay zero,
// since assertDurSubInfo computes them when the row is stored.
int PERSISTENCEDatabaseDurSubInfo_initialize(PERSISTENCEDatabaseDurSubInfo *self,
                                             const PERSISTENCEDatabaseDurSubInfoValues *values) {
    PERSISTENCELog_precondition(SUBMODULE,
                                self == nullptr || values == nullptr ||
                                    values->participantName == nullptr ||
                                    values->instanceHandle == nullptr || values->name == nullptr ||
                                    values->topicName == nullptr,
                                return 0);
    std::memset(self, 0, sizeof(*self));
    copyName(self->participantName, values->participantName);
    self->instanceHandle = *values->instanceHandle;
    copyName(self->name, values->name);
    copyName(self->topicName, values->topicName);
    self->quorum = values->quorum;
    if (values->sourceTimestamp != nullptr) {
        self->sourceTimestamp = *values->sourceTimestamp;
    }
    if (values->writerGuid != nullptr) {
        self->writerGuid = *values->writerGuid;
    }
    if (values->sequenceNumber != nullptr) {
        self->sequenceNumber = *values->sequenceNumber;
    }
    self->isDeleted = values->isDeleted ? 1 : 0;
    return 1;
}

// Copies everything but `ts` and `sn`, which keep the target's old values. Code that stores the
// target has to derive them again, as assertDurSubInfo does.
void PERSISTENCEDatabaseDurSubInfo_copy(PERSISTENCEDatabaseDurSubInfo *target,
                                        const PERSISTENCEDatabaseDurSubInfo *source) {
    PERSISTENCELog_preconditionNull(SUBMODULE, target, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, source, return );
    if (target == source) {
        return;
    }
    copyName(target->participantName, source->participantName);
    copyName(target->name, source->name);
    copyName(target->topicName, source->topicName);
    target->instanceHandle = source->instanceHandle;
    target->quorum = source->quorum;
    target->sourceTimestamp = source->sourceTimestamp;
    target->writerGuid = source->writerGuid;
    target->sequenceNumber = source->sequenceNumber;
    target->isDeleted = source->isDeleted;
}

// Compares the decoded timestamp and sequence number and ignores `ts` and `sn`, so a freshly
// initialized row can equal a fetched one although its column forms are still zero.
int PERSISTENCEDatabaseDurSubInfo_equals(const PERSISTENCEDatabaseDurSubInfo *left,
                                         const PERSISTENCEDatabaseDurSubInfo *right) {
    PERSISTENCELog_preconditionNull(SUBMODULE, left, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, right, return 0);
    const size_t nameMax = PERSISTENCE_DATABASE_NAME_MAX;
    return std::strncmp(left->participantName, right->participantName, nameMax) == 0 &&
                   std::strncmp(left->name, right->name, nameMax) == 0 &&
                   std::strncmp(left->topicName, right->topicName, nameMax) == 0 &&
                   std::memcmp(&left->instanceHandle, &right->instanceHandle, sizeof(DDS_GUID_t)) ==
                       0 &&
                   left->quorum == right->quorum &&
                   left->sourceTimestamp.sec == right->sourceTimestamp.sec &&
                   left->sourceTimestamp.nanosec == right->sourceTimestamp.nanosec &&
                   std::memcmp(&left->writerGuid, &right->writerGuid, sizeof(DDS_GUID_t)) == 0 &&
                   left->sequenceNumber.high == right->sequenceNumber.high &&
                   left->sequenceNumber.low == right->sequenceNumber.low &&
                   left->isDeleted == right->isDeleted
               ? 1
               : 0;
}

// Starts a walk over the durable subscriptions of one participant. It uses the manager's
// `_durSubInfo`, which getDurSubTopic and assertDurSubInfo also overwrite, so neither may be
// called while the current row is still needed.
SQLRETURN PERSISTENCEDatabaseManager_beginDurSubInfoIteration(PERSISTENCEDatabaseManager *self,
                                                              const char *participantName) {
    PERSISTENCELog_precondition(SUBMODULE,
                                self == nullptr || participantName == nullptr ||
                                    std::strlen(participantName) > PERSISTENCE_DATABASE_NAME_MAX,
                                return kFailure);
    copyName(self->_durSubInfo.participantName, participantName);
    closeCursor(self, self->_hStmtSelectDurSubInfo);
    return execute(self, self->_hStmtSelectDurSubInfo);
}

SQLRETURN PERSISTENCEDatabaseManager_getNextDurSubInfo(PERSISTENCEDatabaseManager *self,
                                                       PERSISTENCEDatabaseDurSubInfo **durSubInfo) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return kFailure);
    PERSISTENCELog_preconditionNull(SUBMODULE, durSubInfo, return kFailure);
    *durSubInfo = nullptr;
    const SQLRETURN rc = fetch(self, self->_hStmtSelectDurSubInfo);
    if (rc != SQL_SUCCESS) {
        return rc;
    }
    PERSISTENCEDatabaseDurSubInfo &row = self->_durSubInfo;
    // The fetch fills only the column forms of time and sequence number; both are decoded here
    // before the row is handed out.
    row.sourceTimestamp = timeFromColumn(row.ts);
    const uint64_t sn = static_cast<uint64_t>(row.sn);
    // For example, 4294967301 is 0x0000000100000005 and gives high 1 and low 5.
    row.sequenceNumber.high = static_cast<DDS_Long>(sn >> 32);
    row.sequenceNumber.low = static_cast<DDS_UnsignedLong>(sn);
    *durSubInfo = &row;
    return SQL_SUCCESS;
}

SQLRETURN PERSISTENCEDatabaseManager_endDurSubInfoIteration(PERSISTENCEDatabaseManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return kFailure);
    // Leaves the select prepared, so another walk can begin later.
    return closeCursor(self, self->_hStmtSelectDurSubInfo);
}

// Looks up the subscription stored under the participant name and instance handle of `durSubInfo`,
// and gives 0 when found, 100 when there is none and -1 on failure. With 100 neither the two
// output buffers nor `durSubInfo` are changed, so the caller must check the result before reading
// them.
SQLRETURN PERSISTENCEDatabaseManager_getDurSubTopic(PERSISTENCEDatabaseManager *self,
                                                    PERSISTENCEDatabaseDurSubInfo *durSubInfo,
                                                    char *existingName, char *existingTopicName) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return kFailure);
    PERSISTENCELog_preconditionNull(SUBMODULE, durSubInfo, return kFailure);
    PERSISTENCELog_preconditionNull(SUBMODULE, existingName, return kFailure);
    PERSISTENCELog_preconditionNull(SUBMODULE, existingTopicName, return kFailure);
    PERSISTENCEDatabaseDurSubInfo &row = self->_durSubInfo;
    const SQLHSTMT stmt = self->_hStmtSelectWHandleDurSubInfo;
    // The search keys are placed in the manager's row, into which the fetch also writes its
    // result.
    copyName(row.participantName, durSubInfo->participantName);
    row.instanceHandle = durSubInfo->instanceHandle;
    closeCursor(self, stmt);
    if (execute(self, stmt) != SQL_SUCCESS) {
        return kFailure;
    }
    const SQLRETURN found = fetch(self, stmt);
    if (found == kFailure) {
        // The lookup has failed already, so the result of closing is not looked at; the close only
        // frees the statement for its next use.
        closeCursor(self, stmt);
        return kFailure;
    }
    if (found == SQL_SUCCESS) {
        // A row marked as deleted still counts as found, but its names are given as empty strings.
        // The caller tells the two cases apart by `isDeleted`.
        const bool deleted = row.isDeleted != 0;
        // The output parameters are plain pointers without a size, so each must have room for
        // PERSISTENCE_DATABASE_NAME_MAX + 1 characters.
        const size_t size = PERSISTENCE_DATABASE_NAME_MAX + 1;
        std::snprintf(existingName, size, "%s", deleted ? "" : row.name);
        std::snprintf(existingTopicName, size, "%s", deleted ? "" : row.topicName);
        copyName(durSubInfo->name, existingName);
        copyName(durSubInfo->topicName, existingTopicName);
        durSubInfo->isDeleted = row.isDeleted;
    }
    // A failed close turns even a found row into -1, although the outputs have been filled by
    // then.
    if (closeCursor(self, stmt) != SQL_SUCCESS) {
        return kFailure;
    }
    return found;
}

SQLRETURN
PERSISTENCEDatabaseManager_assertDurSubInfo(PERSISTENCEDatabaseManager *self,
                                            const PERSISTENCEDatabaseDurSubInfo *durSubInfo) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return kFailure);
    PERSISTENCELog_preconditionNull(SUBMODULE, durSubInfo, return kFailure);
    PERSISTENCEDatabaseDurSubInfo &row = self->_durSubInfo;
    // Has to come before the two conversions, which read the copied timestamp and sequence number
    // from the manager's row. Passing that same row is allowed, as the copy then does nothing.
    PERSISTENCEDatabaseDurSubInfo_copy(&row, durSubInfo);
    row.ts = timeToColumn(row.sourceTimestamp);
    // The high part goes through uint32_t so that a negative value is not sign-extended before the
    // shift. High 1 and low 5 give 4294967301, which getNextDurSubInfo splits again.
    row.sn = static_cast<DDS_LongLong>(
        (static_cast<uint64_t>(static_cast<uint32_t>(row.sequenceNumber.high)) << 32) |
        row.sequenceNumber.low);
    // Unlike assertTsInfo, this path has no binding step of its own: the statements are run as
    // they stand once the row is filled.
    return upsert(self, self->_hStmtInsertDurSubInfo, self->_hStmtUpdateDurSubInfo);
}

} // extern "C"
