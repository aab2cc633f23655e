/*
 * Gives the walks their common steps: building the path of the current field, naming collection
 * elements, reading union labels and reporting one field at a time. A walk extends the path
 * through append_name, append_index or enter_element, and Walk::report then hands the path text
 * and the parent ids to report_field. That function fills a descriptor through fill_info, lends it
 * to the callback and releases it. Failures are logged where they occur and returned as codes, so
 * the caller decides whether to stop.
 */
#include "WalkSupport.hpp"

#include "DrtLog.hpp"

#include <cstdio>

namespace drt {

bool LabelSeq::read(const DDS_TypeCode *type, DDS_UnsignedLong index) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_UnsignedLong count = DDS_TypeCode_member_label_count(type, index, &ex);
    // The exception test comes first, so a count from a failed call does not size the sequence.
    // Setting the length to count makes indexes 0 to count - 1 valid for the loop below.
    if (ex != DDS_NO_EXCEPTION_CODE ||
        !DDS_LongSeq_ensure_length(&seq, static_cast<DDS_Long>(count),
                                   static_cast<DDS_Long>(count))) {
        DRT_LOG_EXCEPTION("Failed to get union member labels\n");
        return false;
    }
    for (DDS_UnsignedLong i = 0; i < count; ++i) {
        *DDS_LongSeq_get_reference(&seq, static_cast<DDS_Long>(i)) =
            DDS_TypeCode_member_label(type, index, i, &ex);
        if (ex != DDS_NO_EXCEPTION_CODE) {
            DRT_LOG_EXCEPTION("Failed to get union member labels\n");
            // The sequence already has its full length here, so after false its remaining entries
            // hold no labels and must not be used.
            return false;
        }
    }
    return true;
}

DDS_ReturnCode_t unbind(DDS_DynamicData *data, Holder &holder, DDS_ReturnCode_t rc) {
    DDS_ReturnCode_t unbind_rc = DDS_DynamicData_unbind_complex_member(data, holder.data);
    if (unbind_rc != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to unbind complex member.\n");
        // The first failure wins: an earlier error in rc is kept and the unbinding error is only
        // logged.
        if (rc == DDS_RETCODE_OK)
            rc = unbind_rc;
    }
    return rc;
}

void log_failure(const char *message) {
    DRT_LOG_EXCEPTION("%s", message);
}

DDS_ReturnCode_t Walk::append_name(const char *name) const {
    if (DRT_StringBuilder_append(path, name))
        return DDS_RETCODE_OK;
    DRT_LOG_EXCEPTION("Path of member %s does not fit in %d characters\n", name, kPathCapacity - 1);
    return DDS_RETCODE_ERROR;
}

DDS_ReturnCode_t Walk::append_index(DDS_Long index) const {
    if (DRT_StringBuilder_append_format(path, "[%i]", index))
        return DDS_RETCODE_OK;
    DRT_LOG_EXCEPTION("Path of element %d does not fit in %d characters\n", index,
                      kPathCapacity - 1);
    return DDS_RETCODE_ERROR;
}

DDS_ReturnCode_t Walk::enter_element(size_t start, DDS_Long index, const char *collection,
                                     char (&name)[kElementNameCapacity],
                                     const char *name_failure) const {
    // Drops what the previous element left: with start 5, "items[0]" is cut to "items" and becomes
    // "items[1]".
    DRT_StringBuilder_trim(path, start);
    DDS_ReturnCode_t rc = append_index(index);
    if (rc != DDS_RETCODE_OK)
        return rc;
    int written = std::snprintf(name, sizeof name, "%s[%i]", collection, index);
    // snprintf returns the length the whole name needs, without the terminator: 149 fits, while
    // 150 means the name was cut.
    if (written < 0 || written >= kElementNameCapacity) {
        log_failure(name_failure);
        return DDS_RETCODE_ERROR;
    }
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t fill_info(DRT_DynamicTypeMemberInfo *info, const FieldReport &field,
                           const char *path, const DRT_DynamicTypeMemberIdCollection *parents) {
    info->member_id = field.member_id;
    info->member_kind = field.member_kind;
    info->element_count = field.element_count;
    info->element_kind = field.element_kind;
    info->is_sequence_element = field.is_sequence_element ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    info->is_blob = field.is_blob ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    // An early return leaves the descriptor partly filled; report_field still finalizes it.
    if ((info->member_name = DDS_String_dup(field.member_name)) == nullptr ||
        (info->full_member_name = DDS_String_dup(path)) == nullptr) {
        DRT_LOG_EXCEPTION("Failed to allocate memory.\n");
        return DDS_RETCODE_ERROR;
    }
    if (!DRT_DynamicTypeMemberIdCollection_copy(&info->parents_id, parents)) {
        DRT_LOG_EXCEPTION("Failed to copy parent member ID collection\n");
        return DDS_RETCODE_ERROR;
    }
    if (field.labels != nullptr && DDS_LongSeq_copy(&info->labels, field.labels) == nullptr) {
        DRT_LOG_EXCEPTION("Failed to allocate memory.\n");
        return DDS_RETCODE_ERROR;
    }
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t report_field(const FieldReport &field, const char *path,
                              const DRT_DynamicTypeMemberIdCollection *parents,
                              DRT_DynamicType_onMatchedFieldCallback callback, void *handle) {
    DRT_DynamicTypeMemberInfo info;
    if (!DRT_DynamicTypeMemberInfo_initialize(&info)) {
        DRT_LOG_EXCEPTION("Failed to initialize DRT_DynamicTypeMemberInfo.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ReturnCode_t rc = fill_info(&info, field, path, parents);
    if (rc == DDS_RETCODE_OK)
        rc = callback(handle, path, &info);
    // Runs after a failed fill too. The strings in the descriptor end here, so a callback that
    // keeps them must copy them.
    DRT_DynamicTypeMemberInfo_finalize(&info);
    return rc;
}

} // namespace drt
