/*
 * Turns text forms of numbers, properties, partitions, GUIDs and content filters into DDS
 * structures. The list parsers rest on read_terminated, so a piece counts only when its delimiter
 * follows it. Failures are logged; only parse_int64 also reports them to its caller.
 */
#include "recorder/legacy/LegacyTextValues.hpp"

#include "dds/Qos.h"
#include "osapi/Heap.h"
#include "recorder/log/RecorderLog.hpp"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace qel::recording::legacy {

namespace {

// Reads up to `delimiter`; false when the text ends first (the piece is then not terminated).
bool read_terminated(std::istream &in, std::string &piece, char delimiter) {
    // getline sets eof when it runs out of text before the delimiter. With ',' the text "a,b,"
    // yields a and b, while "a,b" yields only a.
    std::getline(in, piece, delimiter);
    return !in.eof() && !in.fail();
}

// Replaces an owned string with a copy of `value`.
void assign_string(char *&member, const std::string &value) {
    // Copying before freeing leaves the old string in place when the copy fails.
    char *copy = DDS_String_dup(value.c_str());
    if (copy == nullptr) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_s,
                              "copy string value");
        return;
    }
    DDS_String_free(member);
    member = copy;
}

// Appends every ','-terminated piece of `text` to `sequence`.
bool append_terminated(const std::string &text, char delimiter, DDS_StringSeq &sequence,
                       const char *failure) {
    std::istringstream in(text);
    std::string piece;
    // n counts from 1, so the n-th piece goes to slot n - 1, whatever the sequence held before.
    for (DDS_Long n = 1; read_terminated(in, piece, delimiter); ++n) {
        if (!DDS_StringSeq_ensure_length(&sequence, n, n)) {
            RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_s, failure);
            return false;
        }
        char *&slot = *DDS_StringSeq_get_reference(&sequence, n - 1);
        assign_string(slot, piece);
    }
    return true;
}

// The decimal number at the start of `text`, 0 when there is none.
int64_t leading_number(const std::string &text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

} // namespace

bool parse_int64(const std::string &text, int64_t &value) {
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good number. Text after the digits is refused too: "42" passes, "42x" does not, and
    // value then stays unchanged.
    errno = 0;
    char *end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE) {
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_GET_FAILURE_ss,
                         "int64 value from string; string value = ", text.c_str());
        return false;
    }
    value = parsed;
    return true;
}

void parse_property_list(const std::string &text, DDS_PropertyQosPolicy &property,
                         const char *failure) {
    if (text.empty())
        return;
    std::istringstream in(text);
    std::string name, value, propagate;
    // Each entry reads as name, value and flag: "a ,1 ,1;" gives name "a", value "1" and propagate
    // true. The loop ends when no further name is closed by a ','.
    while (read_terminated(in, name, ',')) {
        std::getline(in, value, ',');
        std::getline(in, propagate, ';');
        // The character in front of each ',' belongs neither to the name nor to the value.
        if (!name.empty())
            name.pop_back();
        if (!value.empty())
            value.pop_back();
        const auto flag = static_cast<DDS_Boolean>((leading_number(propagate) & 0xFF) != 0);
        if (DDS_PropertyQosPolicyHelper_assert_property(&property, name.c_str(), value.c_str(),
                                                        flag) != DDS_RETCODE_OK)
            RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_s, failure);
    }
}

void parse_partition_list(const std::string &text, DDS_PartitionQosPolicy &partition) {
    if (!text.empty())
        append_terminated(text, ';', partition.name, "ensure partition string seq length");
}

void parse_guid(const std::string &text, DDS_GUID_t &guid) {
    std::istringstream in(text);
    std::string number;
    // Each number needs its closing '.', and bytes without one keep their former value. Only the
    // low 8 bits are stored, so 300 becomes 44.
    for (std::size_t i = 0; i < sizeof guid.value && read_terminated(in, number, '.'); ++i)
        guid.value[i] = static_cast<DDS_Octet>(leading_number(number) & 0xFF);
}

void parse_content_filter(const std::string &text, DDS_ContentFilterProperty_t &filter) {
    if (text.empty())
        return;
    std::istringstream in(text);
    std::string piece;
    // Position decides which member is filled; the label before each '=' is skipped unchecked.
    // Only the first '=' is cut, so "d=x = 1," gives "x = 1".
    char **const members[] = {&filter.content_filter_topic_name, &filter.related_topic_name,
                              &filter.filter_class_name, &filter.filter_expression};
    for (char **member : members) {
        std::getline(in, piece, '=');
        std::getline(in, piece, ',');
        assign_string(*member, piece);
    }
    // Parameters stand between brackets, each closed by a ',': "[10,20,]" gives 10 and 20.
    std::getline(in, piece, '[');
    std::getline(in, piece, ']');
    append_terminated(piece, ',', filter.expression_parameters,
                      "ensure length of expression parameters sequence");
}

} // namespace qel::recording::legacy
