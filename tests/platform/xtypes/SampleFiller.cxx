/*
 * Walks a sample's type code and sets each part to a pseudo-random value through the public
 * setters. complex() splits structs, unions, sequences and arrays into parts and passes each to
 * value(), which sets scalars and strings directly and binds a holder for anything nested before
 * calling complex() again. All choices come from one generator state, so the order of the draws
 * determines the contents of the whole sample. The first refused setter ends the fill and its
 * failure is passed up to the caller.
 */
#include "SampleFiller.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel::xtypes::testing {
namespace {

class Filler {
public:
    // The multiplication wraps modulo 2^32 and spreads neighbouring seeds apart. Adding 1 lets
    // seed 0 start from 1, since a zero state would yield nothing but zeros.
    explicit Filler(uint32_t seed) : state_(seed * 2654435761u + 1) {}

    // Expects dd to be a sample or a bound holder of type tc. Kinds without parts return false, as
    // value() deals with those.
    bool complex(DDS_DynamicData *dd, const DDS_TypeCode *tc) {
        tc = resolve(tc);
        switch (DDS_TypeCode_kind(tc, nullptr)) {
        case DDS_TK_STRUCT:
            return structure(dd, tc);
        case DDS_TK_UNION: {
            DDS_UnsignedLong n = DDS_TypeCode_member_count(tc, nullptr);
            // Chooses among the branches by index; setting that member moves the discriminator to
            // match, so it is not set here.
            DDS_UnsignedLong i = next() % n;
            return value(dd, DDS_TypeCode_member_name(tc, i, nullptr), 0,
                         DDS_TypeCode_member_type(tc, i, nullptr));
        }
        case DDS_TK_SEQUENCE: {
            DDS_UnsignedLong bound = DDS_TypeCode_length(tc, nullptr);
            // At most four elements: a bound of 3 gives 0 to 3, a bound of 100 gives 0 to 4.
            DDS_UnsignedLong n = next() % (std::min<DDS_UnsignedLong>(bound, 4) + 1);
            // Elements have no names and are addressed by an id that starts at 1.
            for (DDS_UnsignedLong i = 1; i <= n; ++i)
                if (!value(dd, nullptr, static_cast<DDS_Long>(i),
                           DDS_TypeCode_content_type(tc, nullptr)))
                    return false;
            return true;
        }
        case DDS_TK_ARRAY: {
            DDS_UnsignedLong n = DDS_TypeCode_element_count(tc, nullptr);
            for (DDS_UnsignedLong i = 1; i <= n; ++i)
                if (!value(dd, nullptr, static_cast<DDS_Long>(i),
                           DDS_TypeCode_content_type(tc, nullptr)))
                    return false;
            return true;
        }
        default:
            return false;
        }
    }

private:
    // Follows a chain of aliases to its end, so the switches on kind need no alias case.
    static const DDS_TypeCode *resolve(const DDS_TypeCode *tc) {
        while (DDS_TypeCode_kind(tc, nullptr) == DDS_TK_ALIAS)
            tc = DDS_TypeCode_content_type(tc, nullptr);
        return tc;
    }

    // A 32-bit xorshift step. Changing a shift, or adding a draw anywhere, changes what each seed
    // produces from there on.
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    bool structure(DDS_DynamicData *dd, const DDS_TypeCode *tc) {
        // Inherited members come first, from the topmost base down, and are set on the same sample
        // by name.
        if (const DDS_TypeCode *base = DDS_TypeCode_concrete_base_type(tc, nullptr))
            if (!structure(dd, resolve(base)))
                return false;
        for (DDS_UnsignedLong i = 0; i < DDS_TypeCode_member_count(tc, nullptr); ++i) {
            // The draw happens for optional members alone, and an even number leaves the member
            // absent.
            if (DDS_TypeCode_is_member_optional(tc, i, nullptr) && next() % 2 == 0)
                continue;
            if (!value(dd, DDS_TypeCode_member_name(tc, i, nullptr), 0,
                       DDS_TypeCode_member_type(tc, i, nullptr)))
                return false;
        }
        return true;
    }

    std::string text(DDS_UnsignedLong bound) {
        // The length runs from 0 up to the bound, with 12 as the cap: a bound of 5 gives 0 to 5
        // letters.
        size_t n = next() % (std::min<DDS_UnsignedLong>(bound == 0x7FFFFFFF ? 12 : bound, 12) + 1);
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s.push_back(static_cast<char>('a' + next() % 26));
        return s;
    }

    bool value(DDS_DynamicData *dd, const char *name, DDS_Long id, const DDS_TypeCode *tc) {
        tc = resolve(tc);
        DDS_ReturnCode_t rc = DDS_RETCODE_OK;
        // Drawn before the switch, even for kinds that do not use it, so each value advances the
        // generator at least once.
        uint32_t r = next();
        switch (DDS_TypeCode_kind(tc, nullptr)) {
        case DDS_TK_BOOLEAN:
            rc = DDS_DynamicData_set_boolean(dd, name, id, r & 1);
            break;
        case DDS_TK_CHAR:
            rc = DDS_DynamicData_set_char(dd, name, id, static_cast<char>('A' + r % 26));
            break;
        case DDS_TK_OCTET:
            rc = DDS_DynamicData_set_octet(dd, name, id, static_cast<DDS_Octet>(r));
            break;
        case DDS_TK_SHORT:
            rc = DDS_DynamicData_set_short(dd, name, id, static_cast<DDS_Short>(r));
            break;
        case DDS_TK_USHORT:
            rc = DDS_DynamicData_set_ushort(dd, name, id, static_cast<DDS_UnsignedShort>(r));
            break;
        case DDS_TK_LONG:
            rc = DDS_DynamicData_set_long(dd, name, id, static_cast<DDS_Long>(r));
            break;
        case DDS_TK_ULONG:
            rc = DDS_DynamicData_set_ulong(dd, name, id, r);
            break;
        case DDS_TK_LONGLONG:
            // r lands in bits 31 to 62, which leaves the sign bit clear, so these values are never
            // negative.
            rc = DDS_DynamicData_set_longlong(
                dd, name, id, static_cast<DDS_LongLong>(uint64_t(r) << 31 | next()));
            break;
        case DDS_TK_ULONGLONG:
            rc = DDS_DynamicData_set_ulonglong(dd, name, id, uint64_t(next()) << 32 | r);
            break;
        case DDS_TK_FLOAT:
            // Eighths from 0 to 124.875 are exact in binary, so equality checks after a conversion
            // are not upset by rounding.
            rc = DDS_DynamicData_set_float(dd, name, id, static_cast<float>(r % 1000) / 8);
            break;
        case DDS_TK_DOUBLE:
            rc = DDS_DynamicData_set_double(dd, name, id, static_cast<double>(r) / 16);
            break;
        case DDS_TK_LONGDOUBLE:
            rc = DDS_DynamicData_set_longdouble(dd, name, id, static_cast<long double>(r) / 4);
            break;
        case DDS_TK_WCHAR:
            // Stays between 0x100 and 0x10FF: beyond a single byte but below the surrogate range.
            rc = DDS_DynamicData_set_wchar(dd, name, id, 0x100 + r % 0x1000);
            break;
        case DDS_TK_INT8:
            rc = DDS_DynamicData_set_int8(dd, name, id, static_cast<DDS_Int8>(r));
            break;
        case DDS_TK_UINT8:
            rc = DDS_DynamicData_set_uint8(dd, name, id, static_cast<DDS_UInt8>(r));
            break;
        case DDS_TK_WSTRING: {
            std::vector<DDS_Wchar> w;
            // Moves the letters out of the single-byte range: 'a', 0x61, becomes 0x161.
            for (char c : text(DDS_TypeCode_length(tc, nullptr)))
                w.push_back(static_cast<DDS_Wchar>(c) + 0x100);
            // The setter gets no length and needs the zero to find the end.
            w.push_back(0);
            rc = DDS_DynamicData_set_wstring(dd, name, id, w.data());
            break;
        }
        case DDS_TK_ENUM: {
            DDS_UnsignedLong n = DDS_TypeCode_member_count(tc, nullptr);
            // Picks an enumerator by index and sets its ordinal, because a raw random number would
            // be refused.
            rc = DDS_DynamicData_set_long(dd, name, id,
                                          DDS_TypeCode_member_ordinal(tc, r % n, nullptr));
            break;
        }
        case DDS_TK_STRING:
            rc = DDS_DynamicData_set_string(dd, name, id,
                                            text(DDS_TypeCode_length(tc, nullptr)).c_str());
            break;
        default: {
            DDS_DynamicData *holder = DDS_DynamicData_new(nullptr, nullptr);
            rc = DDS_DynamicData_bind_complex_member(dd, holder, name, id);
            bool ok = rc == DDS_RETCODE_OK && complex(holder, tc);
            // Once bound, the holder is unbound even if filling it failed, so the parent is not
            // left with a bound member when the holder is deleted.
            if (rc == DDS_RETCODE_OK)
                rc = DDS_DynamicData_unbind_complex_member(dd, holder);
            DDS_DynamicData_delete(holder);
            // A successful unbind must not hide a failure inside the nested value.
            if (!ok)
                rc = DDS_RETCODE_ERROR;
            break;
        }
        }
        // A nested failure is reported at each level on the way out, innermost first, so the
        // messages together give the path to the member.
        EXPECT_EQ(rc, DDS_RETCODE_OK) << "setting " << (name ? name : std::to_string(id)) << ": "
                                      << DDS_DynamicData_get_last_error(dd);
        return rc == DDS_RETCODE_OK;
    }

    uint32_t state_;
};

} // namespace

// The type comes from the sample itself, so the two cannot disagree.
bool fillSample(DDS_DynamicData *sample, uint32_t seed) {
    return Filler(seed).complex(sample, DDS_DynamicData_get_type(sample));
}

} // namespace qel::xtypes::testing
