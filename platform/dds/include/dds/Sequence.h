/* Sequences: a buffer with a length and a maximum, either owned by the sequence or loaned to it.
 *
 * DDS_SEQUENCE_DECLARE(Name, T) declares struct Name and its operations:
 *   Name_initialize / Name_finalize     empty sequence / release an owned buffer
 *   Name_get_length / Name_get_maximum
 *   Name_set_length(len)                grows the owned buffer when needed; new elements are zeroed
 *                                       (strings become "")
 *   Name_ensure_length(len, max)        maximum at least max (and len), then set_length(len)
 *   Name_get_reference(i)               pointer to element i, NULL when out of range
 *   Name_get_contiguous_buffer
 *   Name_copy(dst, src)                 deep copy into dst's own buffer; returns dst or NULL
 *   Name_loan_contiguous(buf, len, max) uses the caller's buffer (only on an empty, unowned or
 *   Name_unloan                         zero-maximum sequence); unloan forgets it
 *   Name_has_ownership
 * Functions that can fail return DDS_BOOLEAN_FALSE and leave the sequence as it was. */
#ifndef dds_Sequence_h
#define dds_Sequence_h

#include "xtypes/DdsBasicTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DDS_SEQUENCE_INITIALIZER                                                                   \
    { NULL, 0, 0, DDS_BOOLEAN_TRUE }

#define DDS_SEQUENCE_DECLARE(Name, T)                                                              \
    DDS_SEQUENCE_STRUCT(Name, T);                                                                  \
    DDS_SEQUENCE_OPERATIONS(Name, T)

/* The two halves of DDS_SEQUENCE_DECLARE, for a record also defined elsewhere. */
#define DDS_SEQUENCE_STRUCT(Name, T)                                                               \
    struct Name {                                                                                  \
        T *_contiguous_buffer;                                                                     \
        DDS_Long _maximum;                                                                         \
        DDS_Long _length;                                                                          \
        DDS_Boolean _owned;                                                                        \
    }

#define DDS_SEQUENCE_OPERATIONS(Name, T)                                                           \
    DDS_Boolean Name##_initialize(struct Name *self);                                              \
    DDS_Boolean Name##_finalize(struct Name *self);                                                \
    DDS_Long Name##_get_length(const struct Name *self);                                           \
    DDS_Long Name##_get_maximum(const struct Name *self);                                          \
    DDS_Boolean Name##_set_length(struct Name *self, DDS_Long length);                             \
    DDS_Boolean Name##_set_maximum(struct Name *self, DDS_Long maximum);                           \
    DDS_Boolean Name##_ensure_length(struct Name *self, DDS_Long length, DDS_Long maximum);        \
    T *Name##_get_reference(const struct Name *self, DDS_Long index);                              \
    T *Name##_get_contiguous_buffer(const struct Name *self);                                      \
    struct Name *Name##_copy(struct Name *self, const struct Name *source);                        \
    DDS_Boolean Name##_loan_contiguous(struct Name *self, T *buffer, DDS_Long length,              \
                                       DDS_Long maximum);                                          \
    DDS_Boolean Name##_unloan(struct Name *self);                                                  \
    DDS_Boolean Name##_has_ownership(const struct Name *self)

#ifdef __cplusplus
}
#endif

#endif /* dds_Sequence_h */
