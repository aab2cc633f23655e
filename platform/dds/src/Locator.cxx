// Locators, transports and locator filters of discovery records, and their sequences.
#include "dds/Locator.h"
#include "DdsLog.hpp"

#include "SequenceImpl.hpp"
#include "osapi/Heap.h"

QEL_DDS_SEQUENCE_DEFINE(DDS_EncapsulationIdSeq, DDS_UnsignedShort,
                        qel::dds::PodTraits<DDS_UnsignedShort>)
QEL_DDS_SEQUENCE_DEFINE(DDS_TransportInfoSeq, DDS_TransportInfo_t,
                        qel::dds::PodTraits<DDS_TransportInfo_t>)

namespace {

// A locator owns a nested sequence of encapsulation ids, so a plain byte copy would make two
// locators share one buffer. These hooks initialise, copy and release that sequence with its
// locator.
struct LocatorTraits {
    static bool init(DDS_Locator_t *e) {
        qel::dds::PodTraits<DDS_Locator_t>::init(e);
        return DDS_EncapsulationIdSeq_initialize(&e->encapsulations);
    }
    static bool copy(DDS_Locator_t *dst, const DDS_Locator_t *src) {
        // The destination is treated as raw storage: whatever it held is overwritten, not
        // released.
        init(dst);
        dst->kind = src->kind;
        dst->port = src->port;
        std::memcpy(dst->address, src->address, sizeof(dst->address));
        return DDS_EncapsulationIdSeq_copy(&dst->encapsulations, &src->encapsulations) != nullptr;
    }
    static void fini(DDS_Locator_t *e) { DDS_EncapsulationIdSeq_finalize(&e->encapsulations); }
};

} // namespace

QEL_DDS_SEQUENCE_DEFINE(DDS_LocatorSeq, DDS_Locator_t, LocatorTraits)

namespace {

// A filter owns both a string and a sequence of locators. The expression may be null, and a copy
// keeps it null instead of turning it into an empty string.
struct LocatorFilterTraits {
    static bool init(DDS_LocatorFilter_t *e) {
        e->filter_expression = nullptr;
        return DDS_LocatorSeq_initialize(&e->locators);
    }
    static bool copy(DDS_LocatorFilter_t *dst, const DDS_LocatorFilter_t *src) {
        init(dst);
        // On failure here the new element owns nothing yet: its expression is null and its
        // locators are empty.
        if (src->filter_expression != nullptr &&
            (dst->filter_expression = DDS_String_dup(src->filter_expression)) == nullptr)
            return false;
        if (DDS_LocatorSeq_copy(&dst->locators, &src->locators) == nullptr) {
            // Releases the expression already duplicated, so a half-made copy leaves nothing
            // allocated.
            fini(dst);
            return false;
        }
        return true;
    }
    static void fini(DDS_LocatorFilter_t *e) {
        DDS_LocatorSeq_finalize(&e->locators);
        DDS_String_free(e->filter_expression);
        e->filter_expression = nullptr;
    }
};

} // namespace

QEL_DDS_SEQUENCE_DEFINE(DDS_LocatorFilterSeq, DDS_LocatorFilter_t, LocatorFilterTraits)

extern "C" {

// Releases what the policy owns, not the policy structure itself. The name is set to null
// afterwards so that no freed pointer remains.
DDS_ReturnCode_t DDS_LocatorFilterQosPolicy_finalize(struct DDS_LocatorFilterQosPolicy *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDS_LocatorFilterSeq_finalize(&self->locator_filters);
    DDS_String_free(self->filter_name);
    self->filter_name = nullptr;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

} // extern "C"
