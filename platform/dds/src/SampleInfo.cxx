// Sample infos, their sequences, and write parameters.
#include "dds/SampleInfo.h"
#include "DdsLog.hpp"

#include <cstring>

extern "C" {

// Fills and converts the C structs that accompany samples, and manages the sequence that holds
// sample infos. Write parameters start from this constant and can then take identity, timestamp
// and guids from an info, so a write can carry the identity of the sample it came from. The info
// sequence refers either to one array or to an array of pointers, and its _owned flag decides
// whether finalize frees the array or unloan merely lets it go. Each function body is a function
// try block closed by a boundary macro.
const struct DDS_WriteParams_t DDS_WRITEPARAMS_DEFAULT = {
    DDS_BOOLEAN_FALSE,
    {{{0}}, {-1, 0xffffffffu}},
    {{{0}}, {-1, 0xffffffffu}},
    DDS_TIME_INVALID,
    0,
    0,
    {{0}},
    {{0}},
    {{0}},
    {{{0}, 16}, 0},
    {{0}},
};

void DDS_WriteParams_t_initialize(struct DDS_WriteParams_t *self) try {
    if (self != nullptr)
        *self = DDS_WRITEPARAMS_DEFAULT;
}
// A function try block must be followed by its handler, which this macro supplies, so nothing may
// come between it and the closing brace. Functions that return a value pass one to the macro.
QEL_DDS_C_BOUNDARY()

void DDS_WriteParams_from_sample_info(struct DDS_WriteParams_t *self,
                                      const struct DDS_SampleInfo *info) try {
    if (self == nullptr || info == nullptr)
        return;
    // Fields not assigned here keep what they held, so a fresh struct has to go through
    // DDS_WriteParams_t_initialize first.
    self->source_timestamp = info->source_timestamp;
    // Same guid and sequence number pair that DDS_SampleInfo_get_sample_identity reports; the two
    // functions must stay in step.
    self->identity.writer_guid = info->original_publication_virtual_guid;
    self->identity.sequence_number = info->original_publication_virtual_sequence_number;
    self->related_sample_identity.writer_guid = info->related_original_publication_virtual_guid;
    self->related_sample_identity.sequence_number =
        info->related_original_publication_virtual_sequence_number;
    self->flag = info->flag;
    self->source_guid = info->source_guid;
    self->related_source_guid = info->related_source_guid;
    // The names differ on the two sides: the info's subscription guid becomes the reader guid.
    self->related_reader_guid = info->related_subscription_guid;
    self->handle = info->instance_handle;
}
QEL_DDS_C_BOUNDARY()

void DDS_SampleInfo_initialize(struct DDS_SampleInfo *self) try {
    if (self == nullptr)
        return;
    // Has to come first, since it would wipe the values set below. It covers the fields that have
    // no line of their own; the others need a marker that differs from plain zeroing or is spelled
    // out.
    std::memset(static_cast<void *>(self), 0, sizeof(*self));
    self->source_timestamp = DDS_Time_t DDS_TIME_INVALID;
    self->reception_timestamp = DDS_Time_t DDS_TIME_INVALID;
    self->instance_handle = DDS_HANDLE_NIL;
    self->publication_handle = DDS_HANDLE_NIL;
    self->publication_sequence_number = DDS_SEQUENCE_NUMBER_UNKNOWN;
    self->reception_sequence_number = DDS_SEQUENCE_NUMBER_UNKNOWN;
    self->original_publication_virtual_sequence_number = DDS_SEQUENCE_NUMBER_UNKNOWN;
    self->related_original_publication_virtual_sequence_number = DDS_SEQUENCE_NUMBER_UNKNOWN;
    self->publication_virtual_sequence_number = DDS_SEQUENCE_NUMBER_UNKNOWN;
}
QEL_DDS_C_BOUNDARY()

void DDS_SampleInfo_get_sample_identity(const struct DDS_SampleInfo *self,
                                        DDS_SampleIdentity_t *identity) try {
    if (self == nullptr || identity == nullptr)
        return;
    // Guid and number are copied together because neither identifies a sample alone. A null
    // argument leaves identity untouched.
    identity->writer_guid = self->original_publication_virtual_guid;
    identity->sequence_number = self->original_publication_virtual_sequence_number;
}
QEL_DDS_C_BOUNDARY()

void DDS_SampleInfo_get_related_sample_identity(const struct DDS_SampleInfo *self,
                                                DDS_SampleIdentity_t *identity) try {
    if (self == nullptr || identity == nullptr)
        return;
    identity->writer_guid = self->related_original_publication_virtual_guid;
    identity->sequence_number = self->related_original_publication_virtual_sequence_number;
}
QEL_DDS_C_BOUNDARY()

DDS_Boolean DDS_SampleInfoSeq_initialize(struct DDS_SampleInfoSeq *self) try {
    // The first argument is the failing case, not the condition required. Nothing held earlier is
    // released here, so a sequence that owns a buffer goes through finalize instead.
    DDSLog_precondition(self == nullptr, return DDS_BOOLEAN_FALSE);
    *self = DDS_SampleInfoSeq DDS_SEQUENCE_INFO_INITIALIZER;
    return DDS_BOOLEAN_TRUE;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_Boolean DDS_SampleInfoSeq_finalize(struct DDS_SampleInfoSeq *self) try {
    DDSLog_precondition(self == nullptr, return DDS_BOOLEAN_FALSE);
    // Loans go back through the reader; an owned buffer is ours to free.
    if (self->_owned)
        delete[] self->_contiguous_buffer;
    // Overwrites the old pointer, so the freed array can't be reached through the sequence again.
    return DDS_SampleInfoSeq_initialize(self);
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_Long DDS_SampleInfoSeq_get_length(const struct DDS_SampleInfoSeq *self) try {
    return self != nullptr ? self->_length : 0;
}
QEL_DDS_C_BOUNDARY(0)

struct DDS_SampleInfo *DDS_SampleInfoSeq_get_reference(const struct DDS_SampleInfoSeq *self,
                                                       DDS_Long index) try {
    // With a length of 3, indexes 0 to 2 pass, while -1 and 3 give null.
    if (self == nullptr || index < 0 || index >= self->_length)
        return nullptr;
    // The pointer array wins when present, as after a discontiguous loan; its entry is returned as
    // it stands.
    if (self->_discontiguous_buffer != nullptr)
        return self->_discontiguous_buffer[index];
    return self->_contiguous_buffer != nullptr ? &self->_contiguous_buffer[index] : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

struct DDS_SampleInfo **
DDS_SampleInfoSeq_get_discontiguous_buffer(const struct DDS_SampleInfoSeq *self) try {
    return self != nullptr ? self->_discontiguous_buffer : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_Boolean DDS_SampleInfoSeq_loan_discontiguous(struct DDS_SampleInfoSeq *self,
                                                 struct DDS_SampleInfo **buffer, DDS_Long length,
                                                 DDS_Long maximum) try {
    if (self == nullptr || length < 0 || maximum < length || (buffer == nullptr && maximum > 0))
        return DDS_BOOLEAN_FALSE;
    // Taking a loan over an owned buffer would lose the only pointer to it, so the caller has to
    // finalize first.
    if (self->_owned && self->_maximum > 0)
        return DDS_BOOLEAN_FALSE;
    self->_contiguous_buffer = nullptr;
    self->_discontiguous_buffer = buffer;
    self->_length = length;
    self->_maximum = maximum;
    // Keeps finalize from deleting memory that belongs to the lender.
    self->_owned = DDS_BOOLEAN_FALSE;
    return DDS_BOOLEAN_TRUE;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_Boolean DDS_SampleInfoSeq_unloan(struct DDS_SampleInfoSeq *self) try {
    DDSLog_precondition(self == nullptr, return DDS_BOOLEAN_FALSE);
    DDSLog_precondition(self->_owned, return DDS_BOOLEAN_FALSE);
    // Replaces the whole struct, read token included, so whoever needs the token must fetch it
    // before this call.
    return DDS_SampleInfoSeq_initialize(self);
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_Boolean DDS_SampleInfoSeq_has_ownership(const struct DDS_SampleInfoSeq *self) try {
    return self != nullptr && self->_owned;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

void DDS_SampleInfoSeq_set_read_tokenI(struct DDS_SampleInfoSeq *self, void *token) try {
    // Only the pointer is stored; the sequence functions here neither follow nor free it.
    if (self != nullptr)
        self->_read_token = token;
}
QEL_DDS_C_BOUNDARY()

void *DDS_SampleInfoSeq_get_read_tokenI(const struct DDS_SampleInfoSeq *self) try {
    return self != nullptr ? self->_read_token : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

} // extern "C"
