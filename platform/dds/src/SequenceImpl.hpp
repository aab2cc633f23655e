// Generic implementation behind DDS_SEQUENCE_DECLARE; ElementTraits say how elements are made,
// copied and released.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>

#include "DdsLog.hpp"
#include "dds/Sequence.h"

namespace qel::dds {

// Implements typed sequences once, as static functions over any struct with the fields
// _contiguous_buffer, _maximum, _length and _owned. Traits make, copy and release single elements,
// SeqOps handles capacity, length, copying and loans on top of them, and the macro at the end
// turns both into C functions for one sequence type. Owned buffers come from calloc and go back
// through free. A sequence must be initialized or zero-filled before use, and finalized when done.
template <typename T> struct PodTraits {
    // Elements made and copied as plain bytes, a whole range at once.
    static constexpr bool kPlain = true;
    static bool init(T *e) {
        std::memset(static_cast<void *>(e), 0, sizeof(T));
        return true;
    }
    // Source and destination must not overlap, and T must be valid as a bytewise copy.
    static bool copy(T *dst, const T *src) {
        std::memcpy(static_cast<void *>(dst), src, sizeof(T));
        return true;
    }
    // Empty because plain elements hold nothing that needs releasing.
    static void fini(T *) {}
};

// Traits that don't declare kPlain count as not plain, so custom traits need to supply only init,
// copy and fini. The answer is a compile-time constant, which lets SeqOps drop the unused branch.
template <typename Traits> constexpr bool plainElements() {
    if constexpr (requires { Traits::kPlain; })
        return Traits::kPlain;
    return false;
}

// In an owned sequence the slots below _length hold made elements, and those from _length up to
// _maximum are bare storage. Changes to the length therefore run init or fini, while changes to
// the capacity run neither.
template <typename Seq, typename T, typename Traits> struct SeqOps {
    // Makes the elements [from, to) of a buffer; on failure none is left made.
    static bool initRange(T *buffer, DDS_Long from, DDS_Long to) {
        if constexpr (plainElements<Traits>()) {
            // setLength also calls this when shrinking. From 5 to 2 the difference is -3, which
            // would turn into a huge size_t without this test.
            if (to > from)
                std::memset(static_cast<void *>(buffer + from), 0,
                            sizeof(T) * static_cast<size_t>(to - from));
            return true;
        }
        for (DDS_Long i = from; i < to; ++i) {
            if (!Traits::init(&buffer[i])) {
                // Undoes only the elements that were completed: if slot 4 fails in the range 2 to
                // 6, slots 2 and 3 are released. An init that fails must clean up its own slot.
                for (DDS_Long j = from; j < i; ++j)
                    Traits::fini(&buffer[j]);
                return false;
            }
        }
        return true;
    }
    static bool initialize(Seq *s) {
        if (s == nullptr)
            return false;
        s->_contiguous_buffer = nullptr;
        s->_maximum = 0;
        s->_length = 0;
        // Empty counts as owned, so setMaximum may allocate for it later. Any earlier buffer is
        // forgotten, not freed.
        s->_owned = DDS_BOOLEAN_TRUE;
        return true;
    }
    static bool finalize(Seq *s) {
        if (s == nullptr)
            return false;
        if (s->_owned && s->_contiguous_buffer != nullptr) {
            // Elements are released before the block that contains them, and only up to _length,
            // since the slots beyond were never made or are already released. A loan skips all
            // this and is just dropped.
            for (DDS_Long i = 0; i < s->_length; ++i)
                Traits::fini(&s->_contiguous_buffer[i]);
            std::free(s->_contiguous_buffer);
        }
        return initialize(s);
    }
    // A zero-filled sequence (no buffer, no loan) is an empty owned one.
    static void adoptIfZeroed(Seq *s) {
        // Zero-filling leaves _owned at 0, which otherwise reads as a loan, and setMaximum would
        // then refuse to grow the sequence.
        if (!s->_owned && s->_contiguous_buffer == nullptr && s->_maximum == 0)
            s->_owned = DDS_BOOLEAN_TRUE;
    }
    static bool setMaximum(Seq *s, DDS_Long maximum) {
        // Refusing a capacity below the length means that no live element is ever cut off; shorten
        // with setLength first.
        if (s == nullptr || maximum < 0 || maximum < s->_length)
            return false;
        adoptIfZeroed(s);
        // A loaned buffer can't be reallocated. With a loan of 8, asking for 5 succeeds and leaves
        // 8 in place, while 10 fails.
        if (!s->_owned)
            return maximum <= s->_maximum;
        if (maximum == s->_maximum)
            return true;
        T *buffer = nullptr;
        if (maximum > 0) {
            // Zeroed memory matters to copy, which hands fresh slots to Traits::copy without
            // calling init on them. On failure the old buffer is still intact.
            buffer = static_cast<T *>(std::calloc(static_cast<size_t>(maximum), sizeof(T)));
            if (buffer == nullptr)
                return false;
            // Elements move as raw bytes, with no copy or fini, so whatever they point to passes
            // to the new block. An element type must not hold pointers into itself.
            if (s->_length > 0)
                std::memcpy(static_cast<void *>(buffer), s->_contiguous_buffer,
                            sizeof(T) * static_cast<size_t>(s->_length));
        }
        // Also the path for a maximum of 0, which stores a null buffer. Freeing null is harmless.
        std::free(s->_contiguous_buffer);
        s->_contiguous_buffer = buffer;
        s->_maximum = maximum;
        return true;
    }
    static bool setLength(Seq *s, DDS_Long length) {
        if (s == nullptr || length < 0)
            return false;
        // Grows to exactly the length asked for, with no spare room. Callers that add elements one
        // by one should reserve through ensureLength or setMaximum.
        if (length > s->_maximum && !setMaximum(s, length))
            return false;
        // The range is empty when shrinking. If making an element fails, _length stays as it was,
        // though the capacity may already have grown.
        if (!initRange(s->_contiguous_buffer, s->_length, length))
            return false;
        // Going from 5 to 2 releases slots 2, 3 and 4. Elements in a loaned buffer are left for
        // the lender.
        if (s->_owned)
            for (DDS_Long i = length; i < s->_length; ++i)
                Traits::fini(&s->_contiguous_buffer[i]);
        s->_length = length;
        return true;
    }
    static bool ensureLength(Seq *s, DDS_Long length, DDS_Long maximum) {
        if (s == nullptr || length < 0 || maximum < length)
            return false;
        // The maximum is a floor, not a target: with a capacity of 4, a request for 10 grows it,
        // but a capacity of 16 stays at 16.
        if (s->_maximum < maximum && !setMaximum(s, maximum))
            return false;
        return setLength(s, length);
    }
    static T *getReference(const Seq *s, DDS_Long i) {
        if (s == nullptr || i < 0 || i >= s->_length)
            return nullptr;
        // Points into the buffer, so it goes stale once setMaximum replaces that buffer.
        return &s->_contiguous_buffer[i];
    }
    static Seq *copy(Seq *dst, const Seq *src) {
        if (dst == nullptr || src == nullptr)
            return nullptr;
        if (dst == src)
            return dst;
        // Lets a zero-filled destination take the owned path below instead of being refused as a
        // loan with no room.
        adoptIfZeroed(dst);
        Seq tmp;
        // The copy is built in a temporary, so a failure halfway leaves the destination's elements
        // alone. The struct starts with indeterminate fields and must be initialized before
        // setMaximum reads them.
        initialize(&tmp);
        if (src->_length > 0) {
            // Sized by the source's length, not its maximum: a source with 3 of 10 slots used
            // gives a capacity of 3.
            if (!setMaximum(&tmp, src->_length))
                return nullptr;
            if constexpr (plainElements<Traits>()) {
                std::memcpy(static_cast<void *>(tmp._contiguous_buffer), src->_contiguous_buffer,
                            sizeof(T) * static_cast<size_t>(src->_length));
            } else {
                for (DDS_Long i = 0; i < src->_length; ++i) {
                    if (!Traits::copy(&tmp._contiguous_buffer[i], &src->_contiguous_buffer[i])) {
                        // Tells finalize how many elements exist. If slot 3 fails, slots 0 to 2
                        // are released; the failed slot is up to Traits::copy.
                        tmp._length = i;
                        finalize(&tmp);
                        return nullptr;
                    }
                }
            }
            tmp._length = src->_length;
        }
        if (!dst->_owned) {
            // A loaned buffer is filled in place when it is large enough.
            if (dst->_maximum < tmp._length) {
                finalize(&tmp);
                return nullptr;
            }
            for (DDS_Long i = 0; i < tmp._length; ++i)
                dst->_contiguous_buffer[i] = tmp._contiguous_buffer[i];
            dst->_length = tmp._length;
            // Frees the block alone. The assignments above handed the elements over, and fini
            // would release what the destination now refers to.
            std::free(tmp._contiguous_buffer);
            return dst;
        }
        // The old contents go only now that the full copy exists.
        finalize(dst);
        *dst = tmp;
        // tmp must not be finalized here, because its buffer now belongs to dst.
        return dst;
    }
    static bool loan(Seq *s, T *buffer, DDS_Long length, DDS_Long maximum) {
        if (s == nullptr || length < 0 || maximum < length || (buffer == nullptr && maximum > 0))
            return false;
        // Owned capacity must be given up before a loan, or its buffer would leak. An owned
        // sequence without capacity can take one directly.
        if (s->_owned && s->_maximum > 0)
            return false;
        s->_contiguous_buffer = buffer;
        s->_length = length;
        s->_maximum = maximum;
        s->_owned = DDS_BOOLEAN_FALSE;
        return true;
    }
    static bool unloan(Seq *s) {
        if (s == nullptr || s->_owned)
            return false;
        // Forgets the buffer without fini or free, and leaves an empty owned sequence that can
        // grow by itself.
        return initialize(s);
    }
};

} // namespace qel::dds

// Use at global scope, after struct Name is declared, because it opens an extern "C" block and
// names the struct there. The getters treat a null sequence as empty, and the remaining null
// checks sit in SeqOps. Keep line comments out of the body: the backslash would join the following
// lines to them.
#define QEL_DDS_SEQUENCE_DEFINE(Name, T, Traits)                                                   \
    using Name##Ops = qel::dds::SeqOps<struct Name, T, Traits>;                                    \
    extern "C" {                                                                                   \
    DDS_Boolean Name##_initialize(struct Name *self) try { return Name##Ops::initialize(self); }   \
    QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)                                                          \
    DDS_Boolean Name##_finalize(struct Name *self) try { return Name##Ops::finalize(self); }       \
    QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)                                                          \
    DDS_Long Name##_get_length(const struct Name *self) try { return self ? self->_length : 0; }   \
    QEL_DDS_C_BOUNDARY(0)                                                                          \
    DDS_Long Name##_get_maximum(const struct Name *self) try { return self ? self->_maximum : 0; } \
    QEL_DDS_C_BOUNDARY(0)                                                                          \
    DDS_Boolean Name##_set_length(struct Name *self, DDS_Long length) try {                        \
        return Name##Ops::setLength(self, length);                                                 \
    }                                                                                              \
    QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)                                                          \
    DDS_Boolean Name##_set_maximum(struct Name *self, DDS_Long maximum) try {                      \
        return Name##Ops::setMaximum(self, maximum);                                               \
    }                                                                                              \
    QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)                                                          \
    DDS_Boolean Name##_ensure_length(struct Name *self, DDS_Long length, DDS_Long maximum) try {   \
        return Name##Ops::ensureLength(self, length, maximum);                                     \
    }                                                                                              \
    QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)                                                          \
    T *Name##_get_reference(const struct Name *self, DDS_Long index) try {                         \
        return Name##Ops::getReference(self, index);                                               \
    }                                                                                              \
    QEL_DDS_C_BOUNDARY(nullptr)                                                                    \
    T *Name##_get_contiguous_buffer(const struct Name *self) try {                                 \
        return self ? self->_contiguous_buffer : nullptr;                                          \
    }                                                                                              \
    QEL_DDS_C_BOUNDARY(nullptr)                                                                    \
    struct Name *Name##_copy(struct Name *self, const struct Name *source) try {                   \
        return Name##Ops::copy(self, source);                                                      \
    }                                                                                              \
    QEL_DDS_C_BOUNDARY(nullptr)                                                                    \
    DDS_Boolean Name##_loan_contiguous(struct Name *self, T *buffer, DDS_Long length,              \
                                       DDS_Long maximum) try {                                     \
        return Name##Ops::loan(self, buffer, length, maximum);                                     \
    }                                                                                              \
    QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)                                                          \
    DDS_Boolean Name##_unloan(struct Name *self) try { return Name##Ops::unloan(self); }           \
    QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)                                                          \
    DDS_Boolean Name##_has_ownership(const struct Name *self) try {                                \
        return self ? self->_owned : 0;                                                            \
    }                                                                                              \
    QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)                                                          \
    }
