/*
 * Wraps the native converter and lends out its serialized bytes through a ScopedBuffer. set() must
 * have succeeded before buffer() is called.
 */
#include "apputils/DynamicDataConverter.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"

namespace qel::apputils {

void DynamicDataConverter::ScopedBuffer::clear() {
    // A null pointer means nothing is on loan, so repeated calls are harmless.
    if (native_ != nullptr) {
        APPUTILSDynamicDataConverter_return_buffer(converter_, native_);
    }
    converter_ = nullptr;
    native_ = nullptr;
    native_length_ = 0;
}

void DynamicDataConverter::ScopedBuffer::assign(APPUTILSDynamicDataConverter *converter,
                                                char *bytes, uint32_t length) {
    // The previous loan goes back to its own converter before converter_ is overwritten.
    clear();
    converter_ = converter;
    native_ = bytes;
    native_length_ = length;
}

DynamicDataConverter::~DynamicDataConverter() {
    if (initialized_) {
        APPUTILSDynamicDataConverter_finalize(&converter_);
    }
}

void DynamicDataConverter::set(const DDS_TypeCode &type, const DynamicBufferProperty &property) {
    if (initialized_) {
        return;
    }
    const int32_t min_size = property.min_size();
    // The sign is tested before the cast, which would turn -1 into 4294967295. After a failure
    // initialized_ stays false, so set() can be tried again and the destructor skips finalize.
    if (min_size < 0 || !APPUTILSDynamicDataConverter_initialize(
                            &converter_, &type, static_cast<DDS_UnsignedLong>(min_size))) {
        throw ServiceException("set", &QEL_LOG_INIT_FAILURE_s, "native converter");
    }
    initialized_ = true;
}

void DynamicDataConverter::buffer(ScopedBuffer &scoped_buffer, const DDS_DynamicData &sample,
                                  DDS_DataRepresentationId_t representation) {
    // Returns the earlier loan before the converter writes the next sample; if serialization
    // fails, the scope is left empty.
    scoped_buffer.clear();
    DDS_UnsignedLong length = 0;
    char *bytes =
        APPUTILSDynamicDataConverter_get_buffer(&converter_, &length, &sample, representation);
    if (bytes == nullptr) {
        throw ServiceException("buffer", &QEL_LOG_ANY_FAILURE_s, "get native buffer");
    }
    scoped_buffer.assign(&converter_, bytes, length);
}

} // namespace qel::apputils
