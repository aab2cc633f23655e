// Serializes dynamic-data samples into a buffer the converter lends: set up once per type, then
// every sample is written over the same bytes.
#pragma once

#include "apputils/DynamicBuffer.hpp"
#include "apputils/DynamicDataConverter.h"

#include <cstdint>

namespace qel::apputils {

class DynamicDataConverter {
public:
    // Holds one buffer lent by a converter and gives it back when cleared, reassigned or
    // destroyed. It must not outlive the converter.
    class ScopedBuffer {
    public:
        ScopedBuffer() = default;
        ~ScopedBuffer() { clear(); }
        ScopedBuffer(const ScopedBuffer &) = delete;
        ScopedBuffer &operator=(const ScopedBuffer &) = delete;

        void clear();
        void assign(APPUTILSDynamicDataConverter *converter, char *bytes, uint32_t length);
        uint32_t length() const { return native_length_; }
        template <typename T> const T *get() const { return reinterpret_cast<const T *>(native_); }

    private:
        APPUTILSDynamicDataConverter *converter_ = nullptr;
        char *native_ = nullptr;
        uint32_t native_length_ = 0;
    };

    DynamicDataConverter() = default;
    ~DynamicDataConverter();
    DynamicDataConverter(const DynamicDataConverter &) = delete;
    DynamicDataConverter &operator=(const DynamicDataConverter &) = delete;

    // Sets the converter up for `type` on the first call (the type must outlive the converter);
    // later calls do nothing.
    void set(const DDS_TypeCode &type, const DynamicBufferProperty &property);
    // Clears `scoped_buffer`, then lends it the sample serialized in `representation` (XCDR,
    // XCDR2 or automatic), encapsulation header first.
    void buffer(ScopedBuffer &scoped_buffer, const DDS_DynamicData &sample,
                DDS_DataRepresentationId_t representation);

private:
    APPUTILSDynamicDataConverter converter_ = APPUTILS_DYNAMIC_DATA_CONVERTER_INITIALIZER;
    bool initialized_ = false;
};

} // namespace qel::apputils
