/*
 * Turns dynamic data samples into CDR bytes in one buffer that is reused from call to call and
 * grows when a sample needs more room. Initializing sets the type that samples must match. Each
 * successful get_buffer then lends the buffer out, and until return_buffer gets that same pointer
 * back further requests yield NULL. Finalizing frees the buffer and clears the record.
 */
#include "apputils/DynamicDataConverter.h"

#include "AppUtilsLog.hpp"

#include "xtypes/DynamicDataCdr.h"

#include <cstdlib>

namespace {

// Comparing addresses first, with the converter's own type and then with the last type found
// equivalent, spares the structural comparison for a run of samples of one type.
bool isOfType(const DDS_DynamicData *sample, APPUTILSDynamicDataConverter &self) {
    const DDS_TypeCode *sampleType = DDS_DynamicData_get_type(sample);
    if (sampleType == self.type || (sampleType != nullptr && sampleType == self.equivalentType)) {
        return true;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    if (sampleType == nullptr || !DDS_TypeCode_equivalent(sampleType, self.type, &ex) ||
        ex != DDS_NO_EXCEPTION_CODE) {
        return false;
    }
    // Only a positive answer is remembered, so a sample of a mismatching type is compared again
    // each time.
    self.equivalentType = sampleType;
    return true;
}

// Callers pass a length above zero. When realloc fails the old block is still valid, so the fields
// change only after the check and the converter keeps its buffer and length.
bool grow(APPUTILSDynamicDataConverter &self, DDS_UnsignedLong length) {
    char *grown = static_cast<char *>(std::realloc(self.buffer, length));
    if (grown == nullptr) {
        return false;
    }
    self.buffer = grown;
    self.bufferLength = length;
    return true;
}

} // namespace

extern "C" {

int APPUTILSDynamicDataConverter_initialize(APPUTILSDynamicDataConverter *self,
                                            const DDS_TypeCode *type,
                                            DDS_UnsignedLong initialBufferSize) try {
    if (self == nullptr || type == nullptr) {
        return 0;
    }
    *self = APPUTILS_DYNAMIC_DATA_CONVERTER_INITIALIZER;
    if (initialBufferSize > 0 && !grow(*self, initialBufferSize)) {
        return 0;
    }
    // Set last: after a failed allocation the type is still NULL, and get_buffer refuses such a
    // converter. Only the pointer is kept, so the type must outlive the converter.
    self->type = type;
    return 1;
}
QEL_APPUTILS_C_BOUNDARY(0)

void APPUTILSDynamicDataConverter_finalize(APPUTILSDynamicDataConverter *self) try {
    if (self == nullptr) {
        return;
    }
    std::free(self->buffer);
    *self = APPUTILS_DYNAMIC_DATA_CONVERTER_INITIALIZER;
}
QEL_APPUTILS_C_BOUNDARY()

char *APPUTILSDynamicDataConverter_get_buffer(APPUTILSDynamicDataConverter *self,
                                              DDS_UnsignedLong *length,
                                              const DDS_DynamicData *sample,
                                              DDS_DataRepresentationId_t representation) try {
    // A lent buffer may still be read: it is never overwritten.
    if (self == nullptr || self->type == nullptr || length == nullptr || sample == nullptr ||
        self->bufferLent || !isOfType(sample, *self)) {
        return nullptr;
    }
    // A buffer too small reports the size needed: grown to it, the sample is written again.
    DDS_UnsignedLong written = self->bufferLength;
    DDS_ReturnCode_t rc = DDS_DynamicData_to_cdr_buffer_ex(sample, self->buffer, &written,
                                                           representation, DDS_BOOLEAN_FALSE);
    // Without a buffer the call can succeed by reporting just the size, so OK counts as too small
    // there. With 64 bytes held and 100 needed, written becomes 100, the buffer grows to 100 and
    // the second call gets 100 as its capacity.
    if ((rc == DDS_RETCODE_OUT_OF_RESOURCES || (rc == DDS_RETCODE_OK && self->buffer == nullptr)) &&
        written > self->bufferLength) {
        if (!grow(*self, written)) {
            return nullptr;
        }
        rc = DDS_DynamicData_to_cdr_buffer_ex(sample, self->buffer, &written, representation,
                                              DDS_BOOLEAN_FALSE);
    }
    if (rc != DDS_RETCODE_OK) {
        return nullptr;
    }
    self->bufferLent = 1;
    *length = written;
    return self->buffer;
}
QEL_APPUTILS_C_BOUNDARY(nullptr)

void APPUTILSDynamicDataConverter_return_buffer(APPUTILSDynamicDataConverter *self,
                                                char *buffer) try {
    // Any other pointer is ignored and leaves the loan in place.
    if (self != nullptr && buffer != nullptr && buffer == self->buffer) {
        self->bufferLent = 0;
    }
}
QEL_APPUTILS_C_BOUNDARY()

} /* extern "C" */
