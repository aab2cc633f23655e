// An SQL filter over samples of one type, evaluated on their serialized bytes; its expression and
// parameters can change while readers use it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "CycloneDds.hpp"
#include "dds/SyncFilter.h"
#include "xtypes/DynamicDataCdr.h"
#include "xtypes/SqlFilter.h"

namespace qel::dds {

struct ContentFilter {
    // `sync`: the built-in synchronisation filter class (an encoded replication filter over
    // synchronisation samples) instead of SQL.
    ContentFilter(const DDS_TypeCode *t, bool sync = false) : type(t), isSync(sync) {
        DDS_Filter_ReplicationFilter_initialize(&replication);
    }
    ~ContentFilter();
    ContentFilter(const ContentFilter &) = delete;
    ContentFilter &operator=(const ContentFilter &) = delete;

    // False (and nothing changed) when the expression or parameters do not fit the type.
    bool set(const char *expression, const struct DDS_StringSeq *params);
    bool setParameters(const struct DDS_StringSeq *params);
    std::string getExpression();
    std::vector<std::string> getParameters();
    // Key-only samples (disposes, unregisters) always pass.
    bool pass(const unsigned char *data, uint32_t size, bool keyOnly);

    const DDS_TypeCode *type; // the participant's registered copy, which outlives the filter
    std::mutex mutex;
    std::string expression;
    std::vector<std::string> parameters;
    DDS_SqlFilter *filter = nullptr;
    const bool isSync;
    DDS_Filter_ReplicationFilter replication;
};

// The SQL expression over synchronisation samples in terms of the sample type's members: the
// meta-fields "@sg.v", "@rsg.v" and "@si.wg.v" (compared with = or <> to "&hex(<GUID>)"),
// "@si.sn.h" and "@si.sn.l". False with `error` when a meta-field is used otherwise.
bool syncSampleSql(const std::string &expression, std::string &out, std::string &error);

} // namespace qel::dds
