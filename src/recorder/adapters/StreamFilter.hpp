// Which stored streams a replay or conversion takes: one filter per configured topic and topic
// group, each naming the configuration element it stands for.
#pragma once

#include "qel/routing/Infrastructure.h"
#include "xml/Object.h"

#include <string>
#include <vector>

namespace qel::recording::adapters {

class StreamFilter {
public:
    // Each expression is a comma-separated list of name patterns; an empty one sets no condition.
    StreamFilter(const std::string &topic_fqn, const std::string &allow_type_name_expr,
                 const std::string &allow_topic_name_expr, const std::string &deny_type_name_expr,
                 const std::string &deny_topic_name_expr);

    bool passes_filter(const QEL_RoutingServiceStreamInfo &stream_info) const;
    const std::string &topic_fqn() const { return topic_fqn_; }

private:
    std::string topic_fqn_;
    std::string allow_type_name_expr_;
    std::string allow_topic_name_expr_;
    std::string deny_type_name_expr_;
    std::string deny_topic_name_expr_;
};

class StreamFilterCollection {
public:
    // The topic groups and topics of every session; without any, one filter per participant for
    // the implicit topic group that takes every stream.
    void add_all_filters(const QELXMLUTILSObject *service_element);
    // The FQNs of the filters the stream passes, in collection order.
    std::vector<std::string> passes_filters(const QEL_RoutingServiceStreamInfo &stream_info) const;
    const std::vector<StreamFilter> &filters() const { return filters_; }

private:
    std::vector<StreamFilter> filters_;
};

} // namespace qel::recording::adapters
