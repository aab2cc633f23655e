// A writer of "Unkeyed" (type rec::Unkeyed, appendable {seq, text}) that sends samples as the
// serialized bytes it is given, in any representation and byte order.
#pragma once

#include "TypeBuilder.hpp"

#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"

#include <vector>

namespace qel::recording::testing {

class SerializedPublisher {
public:
    explicit SerializedPublisher(int domain);
    ~SerializedPublisher();
    SerializedPublisher(const SerializedPublisher &) = delete;
    SerializedPublisher &operator=(const SerializedPublisher &) = delete;

    // The sample {seq, text} in the representation and byte order given.
    std::vector<DDS_Octet> serialize(int seq, const char *text,
                                     DDS_DataRepresentationId_t representation,
                                     bool big_endian) const;
    bool wait_for_reader() const;
    bool write(const std::vector<DDS_Octet> &bytes) const;

private:
    qel::xtypes::testing::TypeCodeHandle text_;
    qel::xtypes::testing::TypeCodeHandle type_;
    DDS_DomainParticipant *participant_ = nullptr;
    DDS_DataWriter *writer_ = nullptr;
};

} // namespace qel::recording::testing
