// Member descriptors and the stack of parent member ids.
#include "DrtLog.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {

// The values are matched to the fields by position, so a field added to the struct or moved within
// it needs the same change here.
const DRT_DynamicTypeMemberInfo DRT_DynamicTypeMemberInfo_DEFAULT = {
    0,           nullptr,           nullptr,           DDS_TK_NULL,     0,
    DDS_TK_NULL, DDS_BOOLEAN_FALSE, DDS_BOOLEAN_FALSE, {0, 0, nullptr}, DDS_SEQUENCE_INITIALIZER};

/* ---- Member-id stack ---- */

int DRT_DynamicTypeMemberIdCollection_initialize(DRT_DynamicTypeMemberIdCollection *self) {
    // The condition given to DRT_PRECONDITION is the one that must not hold, and the second
    // argument is what the function then returns. The fields are set without being read, so a
    // stack that still owns a buffer has to be finalized first.
    DRT_PRECONDITION(self == NULL, 0);
    self->_count = 0;
    self->_max_size = 0;
    self->_members_id = nullptr;
    return 1;
}

// Frees the id buffer but not `self`, which may be embedded in a member descriptor.
void DRT_DynamicTypeMemberIdCollection_finalize(DRT_DynamicTypeMemberIdCollection *self) {
    DRT_PRECONDITION(self == NULL, );
    std::free(self->_members_id);
    // A finalized stack is empty: a later push allocates again instead of writing through null.
    self->_members_id = nullptr;
    self->_count = 0;
    self->_max_size = 0;
}

// Makes room for at least `length` ids and does not shrink. With room for 4, asking for 3 changes
// nothing, while asking for 6 allocates exactly 6 and moves the ids over; `_count` stays as it
// was.
int DRT_DynamicTypeMemberIdCollection_ensure_length(DRT_DynamicTypeMemberIdCollection *self,
                                                    DDS_UnsignedLong length) {
    DRT_PRECONDITION(self == NULL, 0);
    if (self->_max_size >= length || length == 0)
        return 1;
    auto *ids = static_cast<DDS_DynamicDataMemberId *>(
        std::malloc(sizeof(DDS_DynamicDataMemberId) * static_cast<size_t>(length)));
    // The old buffer is still in place here, so a failed allocation leaves the stack as it was.
    if (ids == nullptr) {
        DRT_LOG_EXCEPTION("Failed to create buffer.\n");
        return 0;
    }
    // An empty stack may have a null buffer, which must not be handed to memcpy.
    if (self->_count > 0)
        std::memcpy(ids, self->_members_id, sizeof(DDS_DynamicDataMemberId) * self->_count);
    std::free(self->_members_id);
    self->_members_id = ids;
    self->_max_size = length;
    return 1;
}

// `dst` must be initialized, because its capacity is read and its old buffer may be freed. Its
// former ids are replaced, and if memory runs out they stay. Copying a stack onto itself returns
// early, as memcpy must not get overlapping ranges.
int DRT_DynamicTypeMemberIdCollection_copy(DRT_DynamicTypeMemberIdCollection *dst,
                                           const DRT_DynamicTypeMemberIdCollection *src) {
    DRT_PRECONDITION(dst == NULL, 0);
    DRT_PRECONDITION(src == NULL, 0);
    if (dst == src)
        return 1;
    if (!DRT_DynamicTypeMemberIdCollection_ensure_length(dst, src->_count)) {
        DRT_LOG_EXCEPTION("Failed to ensure length of a DRT_DynamicTypeMemberIdCollection.\n");
        return 0;
    }
    dst->_count = src->_count;
    if (src->_count > 0)
        std::memcpy(dst->_members_id, src->_members_id,
                    sizeof(DDS_DynamicDataMemberId) * src->_count);
    return 1;
}

// Capacity doubles when the stack is full, starting from 1: five pushes onto a new stack take it
// through 1, 2 and 4 to 8. If growing fails, the id is not stored and the result is 0.
int DRT_DynamicTypeMemberIdCollection_push_member_id(DRT_DynamicTypeMemberIdCollection *self,
                                                     DDS_DynamicDataMemberId id) {
    DRT_PRECONDITION(self == NULL, 0);
    // More ids than room means a damaged stack, and the equality test below would miss it and
    // write past the buffer.
    DRT_PRECONDITION(self->_count > self->_max_size, 0);
    if (self->_count == self->_max_size &&
        !DRT_DynamicTypeMemberIdCollection_ensure_length(
            self, self->_max_size == 0 ? 1 : self->_max_size * 2))
        return 0;
    self->_members_id[self->_count++] = id;
    return 1;
}

// Lowers the count and leaves the buffer alone, so the next push reuses the slot. A null or empty
// stack gives 0xFFFFFFFF cast to the id type, which callers have to tell from a real id.
DDS_DynamicDataMemberId
DRT_DynamicTypeMemberIdCollection_pop_member_id(DRT_DynamicTypeMemberIdCollection *self) {
    DRT_PRECONDITION(self == NULL, static_cast<DDS_DynamicDataMemberId>(0xFFFFFFFFu));
    DRT_PRECONDITION(self->_count == 0, static_cast<DDS_DynamicDataMemberId>(0xFFFFFFFFu));
    return self->_members_id[--self->_count];
}

// Index 0 is the id pushed first. The field writer walks parents in this order, so it is the
// outermost parent.
DDS_DynamicDataMemberId
DRT_DynamicTypeMemberIdCollection_get_index(const DRT_DynamicTypeMemberIdCollection *self,
                                            DDS_UnsignedLong index) {
    DRT_PRECONDITION(self == NULL, static_cast<DDS_DynamicDataMemberId>(0xFFFFFFFFu));
    DRT_PRECONDITION(index >= self->_count, static_cast<DDS_DynamicDataMemberId>(0xFFFFFFFFu));
    return self->_members_id[index];
}

// A null stack gives 0xFFFFFFFF and not 0, so rule out null before using the result as a loop
// limit.
DDS_UnsignedLong
DRT_DynamicTypeMemberIdCollection_get_count(const DRT_DynamicTypeMemberIdCollection *self) {
    return self == nullptr ? 0xFFFFFFFFu : self->_count;
}

// Creates an empty stack, or a copy when `cpy` is given. The caller owns the result and releases
// it with DRT_DynamicTypeMemberIdCollection_delete.
DRT_DynamicTypeMemberIdCollection *
DRT_DynamicTypeMemberIdCollection_new(const DRT_DynamicTypeMemberIdCollection *cpy) {
    auto *self = static_cast<DRT_DynamicTypeMemberIdCollection *>(
        std::malloc(sizeof(DRT_DynamicTypeMemberIdCollection)));
    if (self == nullptr) {
        DRT_LOG_EXCEPTION("Failed to allocate memory.\n");
        return nullptr;
    }
    if (!DRT_DynamicTypeMemberIdCollection_initialize(self)) {
        DRT_LOG_EXCEPTION("Failed to initialize DRT_DynamicTypeMemberIdCollection.\n");
        std::free(self);
        return nullptr;
    }
    if (cpy == nullptr)
        return self;
    // Takes over the capacity, not just the count: a source with 5 ids and room for 8 gives a copy
    // with room for 8, so it can grow as far before allocating again.
    if (!DRT_DynamicTypeMemberIdCollection_ensure_length(self, cpy->_max_size)) {
        DRT_LOG_EXCEPTION("Failed to ensure DRT_DynamicTypeMemberIdCollection length.\n");
        DRT_DynamicTypeMemberIdCollection_delete(self);
        return nullptr;
    }
    self->_count = cpy->_count;
    if (cpy->_count > 0)
        std::memcpy(self->_members_id, cpy->_members_id,
                    sizeof(DDS_DynamicDataMemberId) * cpy->_count);
    return self;
}

// Null is accepted. The buffer goes first, since its pointer is stored in the struct that is freed
// next.
void DRT_DynamicTypeMemberIdCollection_delete(DRT_DynamicTypeMemberIdCollection *self) {
    if (self == nullptr)
        return;
    DRT_DynamicTypeMemberIdCollection_finalize(self);
    std::free(self);
}

// Reads the id pushed last, the innermost parent, without removing it. A null or empty stack gives
// -1.
DDS_DynamicDataMemberId
DRT_DynamicTypeMemberIdCollection_top_member_id(const DRT_DynamicTypeMemberIdCollection *self) {
    DRT_PRECONDITION(self == NULL, -1);
    DRT_PRECONDITION(self->_count == 0, -1);
    return self->_members_id[self->_count - 1];
}

// Reads the id pushed first, the outermost parent; -1 for a null or empty stack.
DDS_DynamicDataMemberId
DRT_DynamicTypeMemberIdCollection_bottom_member_id(const DRT_DynamicTypeMemberIdCollection *self) {
    DRT_PRECONDITION(self == NULL, -1);
    DRT_PRECONDITION(self->_count == 0, -1);
    return self->_members_id[0];
}

// Keeps the buffer and its capacity, so refilling the stack needs no new allocation up to the old
// size.
void DRT_DynamicTypeMemberIdCollection_clear(DRT_DynamicTypeMemberIdCollection *self) {
    DRT_PRECONDITION(self == NULL, );
    self->_count = 0;
}

/* ---- Member descriptor ---- */

int DRT_DynamicTypeMemberInfo_initialize_ex(DRT_DynamicTypeMemberInfo *self, int, int) {
    // The two unnamed parameters have no effect. The assignment overwrites the pointers without
    // freeing them, so this is for fresh memory or a finalized descriptor.
    DRT_PRECONDITION(self == NULL, 0);
    *self = DRT_DynamicTypeMemberInfo_DEFAULT;
    return DRT_DynamicTypeMemberIdCollection_initialize(&self->parents_id) &&
           DDS_LongSeq_initialize(&self->labels);
}

int DRT_DynamicTypeMemberInfo_initialize(DRT_DynamicTypeMemberInfo *self) {
    return DRT_DynamicTypeMemberInfo_initialize_ex(self, 1, 1);
}

// Releases what the descriptor owns, but not the descriptor. The names are set to null after being
// freed, so a second call does not free them twice. The unnamed parameter has no effect, and a
// failure to release the labels is just logged because there is no result to carry it.
void DRT_DynamicTypeMemberInfo_finalize_ex(DRT_DynamicTypeMemberInfo *self, int) {
    DRT_PRECONDITION(self == NULL, );
    DDS_String_free(self->member_name);
    self->member_name = nullptr;
    DDS_String_free(self->full_member_name);
    self->full_member_name = nullptr;
    DRT_DynamicTypeMemberIdCollection_finalize(&self->parents_id);
    if (!DDS_LongSeq_finalize(&self->labels))
        DRT_LOG_EXCEPTION("Failed to deallocate label sequence.\n");
}

void DRT_DynamicTypeMemberInfo_finalize(DRT_DynamicTypeMemberInfo *self) {
    DRT_DynamicTypeMemberInfo_finalize_ex(self, 1);
}

// Makes a deep copy: names, parent ids and labels get their own storage, so either descriptor can
// be finalized without touching the other. `dst` must be initialized. On failure it is left partly
// filled, and its owner still has to finalize it.
int DRT_DynamicTypeMemberInfo_copy(DRT_DynamicTypeMemberInfo *dst,
                                   const DRT_DynamicTypeMemberInfo *src) {
    DRT_PRECONDITION(dst == NULL, 0);
    DRT_PRECONDITION(src == NULL, 0);
    dst->member_id = src->member_id;
    if (src->member_name != nullptr &&
        (dst->member_name = DDS_String_dup(src->member_name)) == nullptr) {
        DRT_LOG_EXCEPTION("Failed to allocate memory.\n");
        return 0;
    }
    if (src->full_member_name != nullptr &&
        (dst->full_member_name = DDS_String_dup(src->full_member_name)) == nullptr) {
        DRT_LOG_EXCEPTION("Failed to allocate memory.\n");
        return 0;
    }
    dst->member_kind = src->member_kind;
    dst->element_count = src->element_count;
    dst->element_kind = src->element_kind;
    dst->is_sequence_element = src->is_sequence_element;
    dst->is_blob = src->is_blob;
    if (!DRT_DynamicTypeMemberIdCollection_copy(&dst->parents_id, &src->parents_id)) {
        DRT_LOG_EXCEPTION("Failed to copy parents_id.\n");
        return 0;
    }
    return DDS_LongSeq_copy(&dst->labels, &src->labels) != nullptr;
}

// Memory comes from malloc and goes back through free in DRT_DynamicTypeMemberInfo_delete, so the
// result must not be released with the C++ delete operator.
DRT_DynamicTypeMemberInfo *DRT_DynamicTypeMemberInfo_new(void) {
    auto *self =
        static_cast<DRT_DynamicTypeMemberInfo *>(std::malloc(sizeof(DRT_DynamicTypeMemberInfo)));
    if (self == nullptr) {
        DRT_LOG_EXCEPTION("Failed to allocate memory.\n");
        return nullptr;
    }
    if (!DRT_DynamicTypeMemberInfo_initialize(self)) {
        DRT_LOG_EXCEPTION("Failed to initialize DRT_DynamicTypeMemberInfo.\n");
        std::free(self);
        return nullptr;
    }
    return self;
}

// Accepts null. Finalizing comes before the free because it reads the owned pointers from the
// struct.
void DRT_DynamicTypeMemberInfo_delete(DRT_DynamicTypeMemberInfo *self) {
    if (self == nullptr)
        return;
    DRT_DynamicTypeMemberInfo_finalize(self);
    std::free(self);
}

// Searches the labels one by one: with labels {1, 4}, 4 gives 1 and 3 gives 0. A null descriptor
// or an empty list has no match.
int DRT_DynamicTypeMemberInfo_containsLabel(const DRT_DynamicTypeMemberInfo *self, DDS_Long label) {
    if (self == nullptr)
        return 0;
    for (DDS_Long i = 0; i < DDS_LongSeq_get_length(&self->labels); ++i)
        if (*DDS_LongSeq_get_reference(&self->labels, i) == label)
            return 1;
    return 0;
}

void DRT_DynamicTypeMemberInfo_print(const DRT_DynamicTypeMemberInfo *self,
                                     DDS_UnsignedShort indentSize,
                                     DDS_UnsignedLong memberInfoIndex) {
    DRT_PRECONDITION(self == NULL, );
    // Names may be null in a default descriptor, and printf must not get a null pointer for %s.
    auto text = [](const char *s) { return s != nullptr ? s : "(null)"; };
    auto flag = [](DDS_Boolean b) { return b ? "true" : "false"; };
    // The star in "%*s" takes an int argument; printing an empty string at that width yields the
    // indentation.
    int indent = indentSize;
    std::printf("[%u]:\n", memberInfoIndex);
    std::printf("%*smember_name = %s\n", indent, "", text(self->member_name));
    std::printf("%*sfull_member_name = %s\n", indent, "", text(self->full_member_name));
    std::printf("%*smember_id = %i\n", indent, "", self->member_id);
    std::printf("%*smember_kind = %s\n", indent, "", text(DDS_TCKind_toString(self->member_kind)));
    std::printf("%*sis_sequence_element = %s\n", indent, "", flag(self->is_sequence_element));
    std::printf("%*selement_count = %u\n", indent, "", self->element_count);
    std::printf("%*selement_kind = %s\n", indent, "",
                text(DDS_TCKind_toString(self->element_kind)));
    std::printf("%*sis_blob = %s\n", indent, "", flag(self->is_blob));
    std::printf("%*sparent_ids = {", indent, "");
    // The comma goes before each id but the first, so ids 2, 5 and 1 print as {2,5,1} and an empty
    // stack as {}.
    for (DDS_UnsignedLong i = 0; i < self->parents_id._count; ++i)
        std::printf(i == 0 ? "%i" : ",%i", self->parents_id._members_id[i]);
    std::printf("}\n");
    std::fflush(stdout);
}

} // extern "C"
