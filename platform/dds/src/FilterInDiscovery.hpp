// A reader's content filter carried in its discovery data. Cyclone does not announce the filter
// of a reader, so readers of a content-filtered topic made through this layer append it to their
// user data after a marker; the built-in subscription reader takes it out again into the
// subscription's content-filter property.
#pragma once

#include <string>
#include <vector>

#include "CycloneDds.hpp"
#include "dds/Builtin.h"

struct DDS_DataReaderImpl;
struct DDS_ContentFilteredTopicImpl;

namespace qel::dds {

struct AnnouncedFilter {
    std::string topicName; // the content-filtered topic's
    std::string className;
    std::string expression;
    std::vector<std::string> parameters;
};

// The user data to announce: the reader's own followed by the filter.
std::vector<unsigned char> userDataWithFilter(const DDS_OctetSeq &userData,
                                              const AnnouncedFilter &filter);
// Takes an announced filter off the end of discovered user data: fills the property, shortens
// the user data to the reader's own and returns true; false (nothing changed) without one.
bool takeAnnouncedFilter(DDS_OctetSeq &userData, const char *relatedTopicName,
                         DDS_ContentFilterProperty_t &property);

// Sets the user data a reader announces (its own, with its filter when it reads a filtered topic).
void setAnnouncedUserData(DDS_DataReaderImpl *reader, dds_qos_t *qos);
// Announces the filter's new expression or parameters for every reader of the topic; the caller
// holds the participant's mutex.
void reannounceFilter(DDS_ContentFilteredTopicImpl *topic);

} // namespace qel::dds
