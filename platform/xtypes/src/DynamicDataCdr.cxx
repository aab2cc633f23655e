/*
 * Turns dynamic samples into CDR bytes and back for C callers, and computes key hashes from a
 * sample or straight from serialized bytes. The extern "C" functions hold little logic of their
 * own: those that write or measure go through toBuffer, those that read into a sample go through
 * fromBuffer, and flags choose between the whole sample and its key. Both work on the Node tree
 * behind the sample and leave the byte format to encodeSample and decodeSample. When a check or a
 * decode fails on a sample, the reason is kept in its lastError.
 */
#include "xtypes/DynamicDataCdr.h"

#include "CBoundary.hpp"
#include "CdrCodec.hpp"

#include <cstring>

using qel::xtypes::Node;
using qel::xtypes::resolve;

namespace {

// A const sample can still take the text because lastError is mutable. With a NULL sample the
// return code is all the caller gets.
DDS_ReturnCode_t fail(const DDS_DynamicData *self, DDS_ReturnCode_t rc, const std::string &msg) {
    if (self != nullptr)
        self->lastError = msg;
    return rc;
}

// On false xcdr2 is left unset, so the result has to be tested before it is read. The automatic
// choice gives XCDR1 for a final type and XCDR2 for any other extensibility; resolve goes first so
// that an alias is judged by the type behind it.
bool pickRepresentation(const DDS_TypeCode *type, DDS_DataRepresentationId_t rep, bool &xcdr2) {
    switch (rep) {
    case DDS_XCDR_DATA_REPRESENTATION:
        xcdr2 = false;
        return true;
    case DDS_XCDR2_DATA_REPRESENTATION:
        xcdr2 = true;
        return true;
    case DDS_AUTO_DATA_REPRESENTATION:
        xcdr2 = resolve(type)->extensibility != DDS_FINAL_EXTENSIBILITY;
        return true;
    default:
        return false;
    }
}

// An unbound holder, or one whose member has gone away, has no node and is refused here like a
// NULL sample.
bool serializable(const DDS_DynamicData *self) {
    return self != nullptr && self->node() != nullptr && self->node()->type != nullptr &&
           self->node()->type->kind != DDS_TK_NULL;
}

// length goes in as the buffer's capacity and comes back as the bytes written, or as the bytes
// needed when they do not fit. An encoding of 24 bytes offered a capacity of 16 returns
// OUT_OF_RESOURCES with *length at 24 and the buffer untouched. With a NULL buffer the incoming
// value is ignored and the call only measures.
DDS_ReturnCode_t toBuffer(const DDS_DynamicData *self, char *buffer, DDS_UnsignedLong *length,
                          DDS_DataRepresentationId_t rep, DDS_Boolean bigEndian, bool keyOnly) {
    if (!serializable(self) || length == nullptr)
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "sample or length is NULL");
    bool xcdr2;
    if (!pickRepresentation(self->node()->type, rep, xcdr2))
        return fail(self, DDS_RETCODE_BAD_PARAMETER,
                    "unknown data representation " + std::to_string(rep));
    const Node &n = *self->node();
    if (buffer == nullptr) {
        // Without an output vector encodeSample just reports the size, which must fit 32 bits
        // before it is narrowed into *length.
        size_t size = qel::xtypes::encodeSample(n, n.type, xcdr2, bigEndian != 0, keyOnly, nullptr);
        if (size > 0xFFFFFFFFu)
            return fail(self, DDS_RETCODE_OUT_OF_RESOURCES, "sample too large");
        *length = static_cast<DDS_UnsignedLong>(size);
        return DDS_RETCODE_OK;
    }
    std::vector<uint8_t> out;
    // Encoded into a vector first, so that nothing is written to the caller's buffer before the
    // size is known to fit.
    qel::xtypes::encodeSample(n, n.type, xcdr2, bigEndian != 0, keyOnly, &out);
    if (out.size() > *length) {
        *length = static_cast<DDS_UnsignedLong>(out.size());
        return fail(self, DDS_RETCODE_OUT_OF_RESOURCES, "buffer too small for the sample");
    }
    std::memcpy(buffer, out.data(), out.size());
    *length = static_cast<DDS_UnsignedLong>(out.size());
    return DDS_RETCODE_OK;
}

// The sample must already have a type, since that type steers the decoding. The whole tree is
// built in a separate node, so malformed input leaves the sample as it was.
DDS_ReturnCode_t fromBuffer(DDS_DynamicData *self, const char *buffer, DDS_UnsignedLong length,
                            bool keyOnly, bool keysOnlyStored = false) {
    if (!serializable(self) || buffer == nullptr)
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "sample or buffer is NULL");
    std::string error;
    Node result;
    if (!qel::xtypes::decodeSample(reinterpret_cast<const uint8_t *>(buffer), length,
                                   self->node()->type, keyOnly, result, error, keysOnlyStored))
        return fail(self, DDS_RETCODE_ERROR, "malformed CDR: " + error);
    // The move below overwrites the entire node, present flag included. That flag says whether an
    // optional member exists in its parent, so the old one is saved and put back.
    bool present = self->node()->present;
    *self->node() = std::move(result);
    self->node()->present = present;
    return DDS_RETCODE_OK;
}

} // namespace

extern "C" {

DDS_ReturnCode_t DDS_DynamicData_from_cdr_buffer(DDS_DynamicData *self, const char *buffer,
                                                 DDS_UnsignedLong length) try {
    return fromBuffer(self, buffer, length, false);
}
// The body is a function try block, so this macro has to supply its catch clauses; every function
// below is closed the same way.
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicData_to_cdr_buffer(const DDS_DynamicData *self, char *buffer,
                                               DDS_UnsignedLong *length) try {
    return toBuffer(self, buffer, length, DDS_AUTO_DATA_REPRESENTATION, DDS_BOOLEAN_FALSE, false);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicData_to_cdr_buffer_ex(const DDS_DynamicData *self, char *buffer,
                                                  DDS_UnsignedLong *length,
                                                  DDS_DataRepresentationId_t representation,
                                                  DDS_Boolean big_endian) try {
    return toBuffer(self, buffer, length, representation, big_endian, false);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_Long DDS_DynamicData_get_serialized_size_ex(const DDS_DynamicData *self,
                                                DDS_Boolean payload_only,
                                                DDS_DataRepresentationId_t representation) try {
    // Measures by calling toBuffer without a buffer. The limit is there because the result is a
    // signed 32-bit value in which -1 means failure.
    DDS_UnsignedLong length = 0;
    if (toBuffer(self, nullptr, &length, representation, DDS_BOOLEAN_FALSE, false) !=
            DDS_RETCODE_OK ||
        length > 0x7FFFFFFF)
        return -1;
    // The measured length counts the encapsulation header, so the payload alone is that much
    // shorter.
    return static_cast<DDS_Long>(payload_only ? length - DDS_ENCAPSULATION_HEADER_SIZE : length);
}
QEL_XTYPES_C_BOUNDARY(-1)

DDS_Long DDS_DynamicData_get_serialized_size(const DDS_DynamicData *self,
                                             DDS_Boolean payload_only) try {
    return DDS_DynamicData_get_serialized_size_ex(self, payload_only, DDS_AUTO_DATA_REPRESENTATION);
}
QEL_XTYPES_C_BOUNDARY(-1)

DDS_ReturnCode_t DDS_DynamicData_to_key_cdr_buffer(const DDS_DynamicData *self, char *buffer,
                                                   DDS_UnsignedLong *length,
                                                   DDS_DataRepresentationId_t representation,
                                                   DDS_Boolean big_endian) try {
    return toBuffer(self, buffer, length, representation, big_endian, true);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicData_from_key_cdr_buffer(DDS_DynamicData *self, const char *buffer,
                                                     DDS_UnsignedLong length) try {
    // The buffer holds a serialized key here, not a full sample.
    return fromBuffer(self, buffer, length, true);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicData_keys_from_cdr_buffer(DDS_DynamicData *self, const char *buffer,
                                                      DDS_UnsignedLong length) try {
    // The buffer holds a full sample, but the decoder is told to store just the key members.
    return fromBuffer(self, buffer, length, false, true);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicData_get_key_hash(const DDS_DynamicData *self,
                                              DDS_KeyHash_t *hash) try {
    if (!serializable(self) || hash == nullptr)
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "sample or hash is NULL");
    qel::xtypes::keyHashOf(*self->node(), self->node()->type, hash->value);
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t
DDS_TypeCode_get_key_hash_from_cdr_buffer(const DDS_TypeCode *type, const char *buffer,
                                          DDS_UnsignedLong length, DDS_Boolean key_only,
                                          DDS_KeyHash_t *hash, DDS_ExceptionCode_t *ex) try {
    // There is no sample to keep an error text in, so the caller learns of a failure through the
    // return code and, if ex was given, the exception code.
    if (type == nullptr || buffer == nullptr || hash == nullptr) {
        if (ex != nullptr)
            *ex = DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE;
        return DDS_RETCODE_BAD_PARAMETER;
    }
    if (ex != nullptr)
        *ex = DDS_NO_EXCEPTION_CODE;
    std::string error;
    Node keys;
    // Keys alone are stored because the hash needs nothing else. decodeSample also sets the type
    // of the node, which the hash call reads below.
    if (!qel::xtypes::decodeSample(reinterpret_cast<const uint8_t *>(buffer), length, type,
                                   key_only != 0, keys, error, true))
        return DDS_RETCODE_ERROR;
    qel::xtypes::keyHashOf(keys, keys.type, hash->value);
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, qel::xtypes::caughtReturnCode()))

} // extern "C"
