/*
 * Packs a reader's content filter into the tail of its user data and unpacks it again on the
 * discovering side. The block is found from the end: the trailer shows that one may be there, the
 * length before it leads back to the marker, and whatever precedes the marker is the reader's own
 * data. Packing and unpacking must therefore agree on order and sizes. The remaining functions
 * apply the packed data to a reader's QoS, on their own or for every live reader of a topic whose
 * filter has changed.
 */
#include "FilterInDiscovery.hpp"

#include "ContentFilter.hpp"
#include "Impl.hpp"
#include "dds/DomainParticipant.h"
#include "osapi/Heap.h"

#include <cstring>

namespace qel::dds {

namespace {

// The filter follows the reader's own user data as zero-terminated texts (topic name, class,
// expression, parameters) after the marker, then the length of marker and texts (4 bytes, most
// significant first) and the trailer.
const char kMarker[] = "\0qel.content_filter";
// Leaves out the zero that closes the literal, giving 19 bytes. The marker itself starts with a
// zero, so strlen would give 0.
const size_t kMarkerSize = sizeof(kMarker) - 1;
const char kTrailer[4] = {'Q', 'C', 'F', '1'};

// The text must not contain a zero itself, as unpacking would split it there and shift the texts
// after it.
void appendText(std::vector<unsigned char> &out, const std::string &text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back('\0');
}

} // namespace

std::vector<unsigned char> userDataWithFilter(const DDS_OctetSeq &userData,
                                              const AnnouncedFilter &filter) {
    std::vector<unsigned char> out(userData._contiguous_buffer,
                                   userData._contiguous_buffer + userData._length);
    // The length counts from here, so the reader's own bytes are not part of it.
    size_t start = out.size();
    out.insert(out.end(), kMarker, kMarker + kMarkerSize);
    appendText(out, filter.topicName);
    appendText(out, filter.className);
    appendText(out, filter.expression);
    // Parameters come last because their number is not stored: whatever follows the third text is
    // one.
    for (const std::string &p : filter.parameters)
        appendText(out, p);
    // For topic T, class C, expression x=1 and no parameters this is 19 + 2 + 2 + 4 = 27. A length
    // of 300 is written as the bytes 0, 0, 1, 44.
    uint32_t length = static_cast<uint32_t>(out.size() - start);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(length >> shift));
    out.insert(out.end(), kTrailer, kTrailer + sizeof(kTrailer));
    return out;
}

bool takeAnnouncedFilter(DDS_OctetSeq &userData, const char *relatedTopicName,
                         DDS_ContentFilterProperty_t &property) {
    const unsigned char *data = userData._contiguous_buffer;
    size_t size = static_cast<size_t>(userData._length);
    // The size is tested first: below 27 bytes the offsets from the end could fall outside the
    // data.
    if (size < 8 + kMarkerSize || std::memcmp(data + size - 4, kTrailer, 4) != 0)
        return false;
    uint32_t length = 0;
    for (size_t i = size - 8; i < size - 4; ++i)
        length = (length << 8) | data[i];
    // Keeps the subtraction below from wrapping. With 40 bytes in all and a length of 27, the
    // block starts at 40 - 8 - 27 = 5, leaving 5 bytes of own data.
    if (length < kMarkerSize || length > size - 8)
        return false;
    size_t start = size - 8 - length;
    // The byte before the length must be the zero that ends the last text, since the loop below
    // reads each text up to its zero and would otherwise run past the block.
    if (std::memcmp(data + start, kMarker, kMarkerSize) != 0 || data[size - 9] != '\0')
        return false;
    std::vector<std::string> texts;
    for (size_t at = start + kMarkerSize; at < size - 8;) {
        const char *text = reinterpret_cast<const char *>(data + at);
        texts.emplace_back(text);
        // Steps over the text and its zero. An empty text, such as an empty parameter, still
        // counts as one.
        at += texts.back().size() + 1;
    }
    // Topic name, class and expression are required; parameters may be absent.
    if (texts.size() < 3)
        return false;
    std::vector<const char *> parameters;
    // These pointers refer into texts, which does not change any more.
    for (size_t i = 3; i < texts.size(); ++i)
        parameters.push_back(texts[i].c_str());
    // The property is first written here, after every check, so a refusal leaves it as it was. The
    // related topic's name is not in the block and comes from the caller.
    DDS_String_replace(&property.content_filter_topic_name, texts[0].c_str());
    DDS_String_replace(&property.related_topic_name, relatedTopicName);
    DDS_String_replace(&property.filter_class_name, texts[1].c_str());
    DDS_String_replace(&property.filter_expression, texts[2].c_str());
    DDS_StringSeq_from_array(&property.expression_parameters, parameters.data(),
                             static_cast<DDS_Long>(parameters.size()));
    // Last, since the checks and the loop read from this buffer; the texts are copies by now.
    DDS_OctetSeq_set_length(&userData, static_cast<DDS_Long>(start));
    return true;
}

void setAnnouncedUserData(DDS_DataReaderImpl *reader, dds_qos_t *qos) {
    const DDS_OctetSeq &own = reader->qos.user_data.value;
    if (reader->filter == nullptr) {
        // With neither a filter nor data of its own the reader leaves the user data policy unset.
        if (own._length > 0)
            dds_qset_userdata(qos, own._contiguous_buffer, static_cast<size_t>(own._length));
        return;
    }
    AnnouncedFilter filter{reader->description->name,
                           reader->filter->isSync ? DDS_SYNCFILTER_NAME : DDS_SQLFILTER_NAME,
                           reader->filter->getExpression(), reader->filter->getParameters()};
    std::vector<unsigned char> data = userDataWithFilter(own, filter);
    dds_qset_userdata(qos, data.data(), data.size());
}

void reannounceFilter(DDS_ContentFilteredTopicImpl *topic) {
    for (DDS_SubscriberImpl *subscriber : topic->participant->subscribers) {
        for (DDS_DataReaderImpl *reader : subscriber->readers) {
            // Readers of other topics are passed over, as are those without a valid Cyclone
            // handle, which is a positive number.
            if (reader->description != topic || reader->handle <= 0)
                continue;
            // Carries only the user data, so the reader's other policies are not part of the
            // update.
            dds_qos_t *qos = dds_create_qos();
            setAnnouncedUserData(reader, qos);
            dds_set_qos(reader->handle, qos);
            dds_delete_qos(qos);
        }
    }
}

} // namespace qel::dds
