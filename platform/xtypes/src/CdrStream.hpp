#pragma once

// Byte-level CDR writing and bounds-checked reading.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qel::xtypes {

class CdrWriter {
public:
    // out NULL only counts bytes.
    CdrWriter(std::vector<uint8_t> *out, bool xcdr2, bool bigEndian)
        : out_(out), xcdr2_(xcdr2), swap_(bigEndian != hostBigEndian()) {}

    bool xcdr2() const { return xcdr2_; }
    bool bigEndian() const { return swap_ != hostBigEndian(); }
    // Multi-byte values are written in the other byte order than the host's.
    bool swapped() const { return swap_; }
    size_t pos() const { return pos_; }
    // Alignment counts from here (XCDR1 parameter values restart it).
    void setOrigin(size_t origin) { origin_ = origin; }
    size_t origin() const { return origin_; }

    void align(size_t n) {
        n = std::min<size_t>(n, xcdr2_ ? 4 : 8);
        if (n <= 1)
            return;
        size_t rel = pos_ - origin_;
        size_t padding = (n - rel % n) % n;
        zeros(padding);
    }
    void zeros(size_t n) {
        if (out_ != nullptr && n > 0)
            out_->resize(out_->size() + n, 0);
        pos_ += n;
    }
    void bytes(const void *p, size_t n) {
        if (uint8_t *at = append(n))
            std::memcpy(at, p, n);
    }
    // Room for n bytes the caller fills at once; NULL when only counting.
    uint8_t *append(size_t n) {
        pos_ += n;
        if (out_ == nullptr || n == 0)
            return nullptr;
        size_t at = out_->size();
        if (out_->capacity() < at + n)
            out_->reserve(std::max<size_t>(2 * out_->capacity(), at + n + 256));
        out_->resize(at + n);
        return out_->data() + at;
    }
    // A primitive of size n (1, 2, 4, 8 or 16), aligned and in the stream's byte order.
    void prim(const void *p, size_t n) {
        align(n);
        if (!swap_ || n == 1) {
            bytes(p, n);
            return;
        }
        uint8_t tmp[16];
        auto *b = static_cast<const uint8_t *>(p);
        for (size_t i = 0; i < n; ++i)
            tmp[i] = b[n - 1 - i];
        bytes(tmp, n);
    }
    void u8(uint8_t v) { prim(&v, 1); }
    void u16(uint16_t v) { prim(&v, 2); }
    void u32(uint32_t v) { prim(&v, 4); }
    void u64(uint64_t v) { prim(&v, 8); }
    // Room for a 4-byte length filled in later by patch32.
    size_t reserve32() {
        align(4);
        size_t at = pos_;
        zeros(4);
        return at;
    }
    void patch32(size_t at, uint32_t v) {
        if (out_ == nullptr)
            return;
        if (swap_)
            v = __builtin_bswap32(v);
        std::memcpy(out_->data() + base_ + at, &v, 4);
    }
    // Offset of payload position 0 inside the output vector (after the header).
    void setBase(size_t base) { base_ = base; }

    static bool hostBigEndian() { return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__; }

private:
    std::vector<uint8_t> *out_;
    bool xcdr2_;
    bool swap_;
    size_t pos_ = 0;
    size_t origin_ = 0;
    size_t base_ = 0;
};

class CdrReader {
public:
    CdrReader(const uint8_t *data, size_t size, bool xcdr2, bool bigEndian)
        : data_(data), end_(size), xcdr2_(xcdr2), swap_(bigEndian != CdrWriter::hostBigEndian()) {}

    bool xcdr2() const { return xcdr2_; }
    // Multi-byte values come in the other byte order than the host's.
    bool swapped() const { return swap_; }
    size_t pos() const { return pos_; }
    size_t end() const { return end_; }
    size_t remaining() const { return end_ - pos_; }
    void setOrigin(size_t origin) { origin_ = origin; }
    size_t origin() const { return origin_; }
    // Narrows reading to [pos, newEnd); returns the previous end to restore.
    size_t limit(size_t newEnd) {
        size_t old = end_;
        end_ = newEnd;
        return old;
    }
    void seek(size_t p) { pos_ = p; }

    bool align(size_t n) {
        n = std::min<size_t>(n, xcdr2_ ? 4 : 8);
        if (n <= 1)
            return true;
        size_t rel = pos_ - origin_;
        return skip((n - rel % n) % n);
    }
    bool skip(size_t n) {
        if (n > remaining())
            return false;
        pos_ += n;
        return true;
    }
    bool bytes(void *p, size_t n) {
        if (n > remaining())
            return false;
        std::memcpy(p, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    const uint8_t *peek() const { return data_ + pos_; }
    bool prim(void *p, size_t n) {
        if (!align(n) || !bytes(p, n))
            return false;
        if (swap_ && n > 1)
            std::reverse(static_cast<uint8_t *>(p), static_cast<uint8_t *>(p) + n);
        return true;
    }
    bool u8(uint8_t &v) { return prim(&v, 1); }
    bool u16(uint16_t &v) { return prim(&v, 2); }
    bool u32(uint32_t &v) { return prim(&v, 4); }

private:
    const uint8_t *data_;
    size_t end_;
    bool xcdr2_;
    bool swap_;
    size_t pos_ = 0;
    size_t origin_ = 0;
};

} // namespace qel::xtypes
