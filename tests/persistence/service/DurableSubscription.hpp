// A durable subscription's reader of the persisted-topic tests' type, and what the persisted
// topics' history files of a storage directory hold of the durable subscriptions' state.
#pragma once

#include "dds/DataReader.h"
#include "dds/DomainParticipant.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"

#include "KeyedSample.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qel::persistence::testing {

// A TRANSIENT reader of persist::Keyed `topicName` of the durable subscription `role`, made with
// our DDS layer (which announces its role); NULL when it could not be made.
inline DDS_DataReader *durableReader(DDS_DomainParticipant *participant, DDS_Subscriber *subscriber,
                                     const char *topicName, const char *role) {
    DDS_TypeCode *type = keyedType();
    DDS_DomainParticipant_register_type_code(participant, kKeyedTypeName, type);
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
    DDS_Topic *topic = DDS_DomainParticipant_create_topic(participant, topicName, kKeyedTypeName,
                                                          nullptr, nullptr, 0);
    if (topic == nullptr) {
        return nullptr;
    }
    DDS_DataReaderQos q;
    DDS_DataReaderQos_initialize(&q);
    DDS_Subscriber_get_default_datareader_qos_w_topic_name(subscriber, &q, "");
    q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    q.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    q.durability.kind = DDS_TRANSIENT_DURABILITY_QOS;
    DDS_String_replace(&q.subscription_name.role_name, role);
    DDS_DataReader *reader = DDS_Subscriber_create_datareader(
        subscriber, DDS_Topic_as_topicdescription(topic), &q, nullptr, 0);
    DDS_DataReaderQos_finalize(&q);
    return reader;
}

// The acknowledged runs committed in the history files ("...WH<guid>.db") of `dir`, as
// "<role> <first>..<last>" each, as another connection reads them.
inline std::vector<std::string> committedAckRuns(const std::string &dir) {
    std::vector<std::string> runs;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().find("WH") == std::string::npos) {
            continue;
        }
        sqlite3 *db = nullptr;
        sqlite3_stmt *rows = nullptr;
        if (sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
                SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT role_name, first_seq, last_seq FROM WH_ACK", -1, &rows,
                               nullptr) == SQLITE_OK) {
            while (sqlite3_step(rows) == SQLITE_ROW) {
                runs.push_back(
                    std::string(reinterpret_cast<const char *>(sqlite3_column_text(rows, 0))) +
                    " " + std::to_string(sqlite3_column_int64(rows, 1)) + ".." +
                    std::to_string(sqlite3_column_int64(rows, 2)));
            }
        }
        sqlite3_finalize(rows);
        sqlite3_close(db);
    }
    return runs;
}

} // namespace qel::persistence::testing
