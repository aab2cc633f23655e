// Cyclone's own serializer driven by an idlc descriptor: the reference our bytes are compared with.
#pragma once

extern "C" {
#include <dds/dds.h>
#include <dds/ddsi/ddsi_cdrstream.h>
#include <dds/ddsi/ddsi_serdata_default.h>
#include <dds/ddsi/q_protocol.h>
}

#include <cstdint>
#include <cstring>
#include <vector>

namespace qel::testing {

using Bytes = std::vector<uint8_t>;

// The parts of a Cyclone sertype that its stream functions read, made from an idlc descriptor.
class CycloneType {
public:
    // Keeps the descriptor pointer rather than a copy, so the descriptor must outlive this object.
    explicit CycloneType(const dds_topic_descriptor_t *desc) : desc_(desc) {
        // Only the fields set below get a value. A stream function that reads any other sertype
        // field sees zero.
        std::memset(&st_, 0, sizeof st_);
        st_.type.size = desc->m_size;
        st_.type.align = desc->m_align;
        st_.type.flagset = desc->m_flagset;
        for (uint32_t i = 0; i < desc->m_nkeys; ++i)
            keys_.push_back({desc->m_keys[i].m_offset, desc->m_keys[i].m_idx});
        st_.type.keys.nkeys = desc->m_nkeys;
        // Taken after the loop is done, because push_back may move the vector's storage and leave
        // an earlier pointer dangling.
        st_.type.keys.keys = keys_.data();
        st_.type.ops.nops = dds_stream_countops(desc->m_ops, desc->m_nkeys, desc->m_keys);
        st_.type.ops.ops = const_cast<uint32_t *>(desc->m_ops);
        enum ddsi_sertype_extensibility ext;
        dds_stream_extensibility(desc->m_ops, &ext);
        // The format follows the extensibility found in the ops, and encapsulationId() later turns
        // it into an identifier.
        st_.encoding_format = ddsi_sertype_extensibility_enc_format(ext);
    }

    bool allowsXcdr1() const { return dds_stream_minimum_xcdr_version(desc_->m_ops) == 1; }
    bool fixedKeyXcdr2() const { return (desc_->m_flagset & DDS_TOPIC_FIXED_KEY_XCDR2) != 0; }
    uint16_t encapsulationId(uint32_t version, bool bigEndian) const {
        // Cyclone keeps the identifier as the two bytes it puts on the wire.
        uint16_t raw = ddsi_sertype_get_native_enc_identifier(version, st_.encoding_format);
        // Reading byte by byte gives the wire value on any host: bytes 0x00, 0x01 become 0x0001,
        // and clearing the lowest bit for big-endian gives 0x0000.
        const auto *bytes = reinterpret_cast<const uint8_t *>(&raw);
        uint16_t native = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
        // Identifiers differ only in their lowest bit: set for little-endian.
        return bigEndian ? static_cast<uint16_t>(native & ~1) : native;
    }

    // Returns the serialized body alone; a caller that needs the encapsulation header gets its
    // identifier from encapsulationId().
    Bytes write(const void *sample, uint32_t version, bool bigEndian) const {
        dds_ostream_t os;
        dds_ostream_init(&os, 0, version);
        dds_stream_write_with_byte_order(&os, static_cast<const char *>(sample), desc_->m_ops,
                                         bigEndian ? DDSRT_BOSEL_BE : DDSRT_BOSEL_LE);
        // The bytes are copied out first, because dds_ostream_fini releases the stream's buffer.
        Bytes out(os.m_buffer, os.m_buffer + os.m_index);
        dds_ostream_fini(&os);
        return out;
    }

    // Takes st_ where write() takes the bare ops, since the key writers look up the key fields in
    // the sertype. Big-endian output has its own stream type, which wraps the plain one as x.
    Bytes writeKey(const void *sample, uint32_t version, bool bigEndian) const {
        Bytes out;
        if (bigEndian) {
            dds_ostreamBE_t os;
            dds_ostreamBE_init(&os, 0, version);
            dds_stream_write_keyBE(&os, static_cast<const char *>(sample), &st_);
            out.assign(os.x.m_buffer, os.x.m_buffer + os.x.m_index);
            dds_ostreamBE_fini(&os);
        } else {
            dds_ostream_t os;
            dds_ostream_init(&os, 0, version);
            dds_stream_write_key(&os, static_cast<const char *>(sample), &st_);
            out.assign(os.m_buffer, os.m_buffer + os.m_index);
            dds_ostream_fini(&os);
        }
        return out;
    }

    // Checks the payload with Cyclone's validator, then reads it. NULL when refused.
    void *read(Bytes payload, uint32_t version, bool bigEndian) const {
        uint32_t off = 0;
        // Normalizing swaps the payload to native byte order in place. That is why the payload is
        // passed by value and why the reader below is told no byte order. A refusal comes before
        // the allocation, so nothing has to be released.
        if (dds_stream_normalize_data(reinterpret_cast<char *>(payload.data()), &off,
                                      static_cast<uint32_t>(payload.size()), bigEndian, version,
                                      desc_->m_ops) == nullptr)
            return nullptr;
        // The caller owns the result and must give it back through free().
        void *sample = dds_alloc(desc_->m_size);
        dds_istream_t is;
        dds_istream_init(&is, static_cast<uint32_t>(payload.size()), payload.data(), version);
        dds_stream_read(&is, static_cast<char *>(sample), desc_->m_ops);
        dds_istream_fini(&is);
        return sample;
    }

    void free(void *sample) const {
        // Releases what the members own while the sample can still be walked by its ops; the outer
        // block from read() goes last.
        dds_stream_free_sample(sample, desc_->m_ops);
        dds_free(sample);
    }

private:
    const dds_topic_descriptor_t *desc_;
    ddsi_sertype_default st_;
    // Backs st_.type.keys.keys, so it must not grow or shrink after the constructor.
    std::vector<ddsi_sertype_default_desc_key_t> keys_;
};

} // namespace qel::testing
