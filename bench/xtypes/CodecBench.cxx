// Encode and decode of a 1 KiB sample: our dynamic data against Cyclone's generated serializer;
// and the decode of a 1 MiB octet sequence against a memcpy of its bytes, with the memory the
// decoded sample holds against its size. The ratios are printed at the end of the run.

#include "xtypes/DynamicDataCdr.h"
#include "xtypes/TypeCodeFactory.h"

extern "C" {
#include "Bench.h"
#include <dds/dds.h>
#include <dds/ddsi/ddsi_cdrstream.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Builds by hand the counterpart of the generated Bench_Sample. Fixture serializes with Cyclone's
// descriptor and the BM_Ours benchmarks read those bytes with this type, so member order, member
// types, bounds and extensibility must agree with the generated type. The caller owns the result.
DDS_TypeCode *makeType() {
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    auto prim = [f](DDS_TCKind k) { return DDS_TypeCodeFactory_get_primitive_tc(f, k); };
    DDS_TypeCode *reading = DDS_TypeCodeFactory_create_struct_tc(
        f, "Bench::Reading", DDS_FINAL_EXTENSIBILITY, nullptr, nullptr);
    DDS_TypeCode_add_member(reading, "channel", DDS_TYPECODE_MEMBER_ID_INVALID, prim(DDS_TK_LONG),
                            0, nullptr);
    DDS_TypeCode_add_member(reading, "value", DDS_TYPECODE_MEMBER_ID_INVALID, prim(DDS_TK_FLOAT), 0,
                            nullptr);
    DDS_TypeCode_add_member(reading, "quality", DDS_TYPECODE_MEMBER_ID_INVALID, prim(DDS_TK_USHORT),
                            0, nullptr);
    // The bound equals the 64 readings that Fixture fills in, so the sample carries a full
    // sequence.
    DDS_TypeCode *readings = DDS_TypeCodeFactory_create_sequence_tc(f, 64, reading, nullptr);
    DDS_TypeCode *sensor = DDS_TypeCodeFactory_create_string_tc(f, 32, nullptr);
    DDS_TypeCode *sample = DDS_TypeCodeFactory_create_struct_tc(
        f, "Bench::Sample", DDS_EXTENSIBLE_EXTENSIBILITY, nullptr, nullptr);
    DDS_TypeCode_add_member(sample, "sensor", DDS_TYPECODE_MEMBER_ID_INVALID, sensor,
                            DDS_TYPECODE_KEY_MEMBER, nullptr);
    DDS_TypeCode_add_member(sample, "timestamp", DDS_TYPECODE_MEMBER_ID_INVALID,
                            prim(DDS_TK_LONGLONG), 0, nullptr);
    DDS_TypeCode_add_member(sample, "latitude", DDS_TYPECODE_MEMBER_ID_INVALID, prim(DDS_TK_DOUBLE),
                            0, nullptr);
    DDS_TypeCode_add_member(sample, "longitude", DDS_TYPECODE_MEMBER_ID_INVALID,
                            prim(DDS_TK_DOUBLE), 0, nullptr);
    DDS_TypeCode_add_member(sample, "sequence_number", DDS_TYPECODE_MEMBER_ID_INVALID,
                            prim(DDS_TK_ULONG), 0, nullptr);
    DDS_TypeCode_add_member(sample, "valid", DDS_TYPECODE_MEMBER_ID_INVALID, prim(DDS_TK_BOOLEAN),
                            0, nullptr);
    DDS_TypeCode_add_member(sample, "readings", DDS_TYPECODE_MEMBER_ID_INVALID, readings, 0,
                            nullptr);
    // Only the type codes created here are deleted; the primitive ones were fetched from the
    // factory, not created.
    DDS_TypeCodeFactory_delete_tc(f, reading, nullptr);
    DDS_TypeCodeFactory_delete_tc(f, readings, nullptr);
    DDS_TypeCodeFactory_delete_tc(f, sensor, nullptr);
    return sample;
}

// The one sample all the small-sample benchmarks share, in both forms: Cyclone's C struct and the
// serialized bytes. Cyclone's sequence points into the readings array of the same object, so a
// copied Fixture would still point into the original; use it by reference, as fixture() hands it
// out.
struct Fixture {
    DDS_TypeCode *type = makeType();
    Bench_Sample cyclone{};
    Bench_Reading readings[64];
    std::vector<uint8_t> bytes; // with header, as received

    Fixture() {
        std::strcpy(cyclone.sensor, "sensor-0042");
        cyclone.timestamp = 1700000000123456789LL;
        cyclone.latitude = 48.1;
        cyclone.longitude = 11.5;
        cyclone.sequence_number = 77;
        cyclone.valid = true;
        // Element 63, for example, becomes channel 63, value 31.5, quality 0.
        for (int i = 0; i < 64; ++i)
            readings[i] = {i, i * 0.5f, static_cast<uint16_t>(i % 3)};
        cyclone.readings._buffer = readings;
        cyclone.readings._length = 64;
        cyclone.readings._maximum = 64;
        dds_ostream_t os;
        dds_ostream_init(&os, 0, 2);
        dds_stream_write_with_byte_order(&os, reinterpret_cast<const char *>(&cyclone),
                                         Bench_Sample_desc.m_ops, DDSRT_BOSEL_LE);
        // Cyclone's stream holds only the body, so the four header bytes are put in front of it
        // here. BM_CycloneDecode skips them again, while our decoder is given the buffer with
        // them.
        bytes = {0x00, 0x09, 0x00, 0x00};
        bytes.insert(bytes.end(), os.m_buffer, os.m_buffer + os.m_index);
        dds_ostream_fini(&os);
        // Pads the whole buffer to a multiple of four: 830 bytes would get two zeros and become
        // 832. The padding counts in the printed sample size and in the encode throughput.
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
};

// Built on the first call, which each benchmark makes before its timed loop, so the set-up is not
// measured.
Fixture &fixture() {
    static Fixture f;
    return f;
}

// The stream starts without a buffer and is released in each iteration, so the time includes
// allocating its memory. BM_OursEncode writes into a buffer it keeps, which matters when reading
// the ratio.
void BM_CycloneEncode(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        dds_ostream_t os;
        dds_ostream_init(&os, 0, 2);
        dds_stream_write_with_byte_order(&os, reinterpret_cast<const char *>(&f.cyclone),
                                         Bench_Sample_desc.m_ops, DDSRT_BOSEL_LE);
        benchmark::DoNotOptimize(os.m_buffer);
        dds_ostream_fini(&os);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_CycloneEncode);

void BM_CycloneDecode(benchmark::State &state) {
    Fixture &f = fixture();
    // A private copy of the body without the header. Normalizing may change the data in place, so
    // the loop refills this copy from the shared bytes each time; that memcpy is part of the
    // measured time.
    std::vector<uint8_t> work(f.bytes.size() - 4);
    for (auto _ : state) {
        // Received data is checked (normalized) before it is read.
        std::memcpy(work.data(), f.bytes.data() + 4, work.size());
        // Passed by address as the position to start from, so it has to begin at 0 in each
        // iteration.
        uint32_t off = 0;
        if (dds_stream_normalize_data(reinterpret_cast<char *>(work.data()), &off,
                                      static_cast<uint32_t>(work.size()), false, 2,
                                      Bench_Sample_desc.m_ops) == nullptr)
            state.SkipWithError("Cyclone refused the sample");
        // Starts zeroed so that the read finds no old sequence buffer and allocates its own, which
        // the free at the end of the iteration releases. Both are measured, whereas BM_OursDecode
        // keeps one data object for the whole run.
        Bench_Sample s{};
        dds_istream_t is;
        dds_istream_init(&is, static_cast<uint32_t>(work.size()), work.data(), 2);
        dds_stream_read(&is, reinterpret_cast<char *>(&s), Bench_Sample_desc.m_ops);
        benchmark::DoNotOptimize(s.readings._buffer);
        dds_stream_free_sample(&s, Bench_Sample_desc.m_ops);
    }
}
BENCHMARK(BM_CycloneDecode);

void BM_OursEncode(benchmark::State &state) {
    Fixture &f = fixture();
    // Filled once, by decoding Cyclone's bytes, so the loop times the encoding alone and both
    // encoders work on the same values.
    DDS_DynamicData *dd = DDS_DynamicData_new(f.type, nullptr);
    DDS_DynamicData_from_cdr_buffer(dd, reinterpret_cast<const char *>(f.bytes.data()),
                                    static_cast<DDS_UnsignedLong>(f.bytes.size()));
    std::vector<char> out(f.bytes.size() + 64);
    for (auto _ : state) {
        // In and out: the call takes the room in the buffer and leaves the length written. Without
        // the reset, the next iteration would offer only the previous length as room.
        DDS_UnsignedLong length = static_cast<DDS_UnsignedLong>(out.size());
        DDS_DynamicData_to_cdr_buffer_ex(dd, out.data(), &length, DDS_XCDR2_DATA_REPRESENTATION, 0);
        benchmark::DoNotOptimize(out.data());
    }
    DDS_DynamicData_delete(dd);
}
BENCHMARK(BM_OursEncode);

void BM_OursDecode(benchmark::State &state) {
    Fixture &f = fixture();
    // Created outside the loop: each iteration decodes into the same object, so neither its
    // creation nor its deletion is timed.
    DDS_DynamicData *dd = DDS_DynamicData_new(f.type, nullptr);
    for (auto _ : state) {
        DDS_DynamicData_from_cdr_buffer(dd, reinterpret_cast<const char *>(f.bytes.data()),
                                        static_cast<DDS_UnsignedLong>(f.bytes.size()));
        benchmark::DoNotOptimize(dd);
    }
    DDS_DynamicData_delete(dd);
}
BENCHMARK(BM_OursDecode);

// Works from the serialized bytes without decoding them into a data object first. The key is the
// sensor string, the one member makeType marks as key. The result appears in the benchmark table
// but in none of the ratio lines.
void BM_OursKeyHashFromBytes(benchmark::State &state) {
    Fixture &f = fixture();
    DDS_KeyHash_t hash;
    for (auto _ : state) {
        DDS_TypeCode_get_key_hash_from_cdr_buffer(
            f.type, reinterpret_cast<const char *>(f.bytes.data()),
            static_cast<DDS_UnsignedLong>(f.bytes.size()), 0, &hash, nullptr);
        benchmark::DoNotOptimize(hash);
    }
}
BENCHMARK(BM_OursKeyHashFromBytes);

constexpr size_t kOctets = 1 << 20;

// struct Blob { sequence<octet> data; } with its 1 MiB of octets serialized (XCDR2, LE).
struct OctetFixture {
    DDS_TypeCode *type = nullptr;
    // Four header bytes, four bytes of sequence length, then the octets: 1048584 bytes in all.
    // BM_Memcpy1MiB relies on the octets starting at offset 8.
    std::vector<uint8_t> bytes;

    OctetFixture() {
        DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
        DDS_TypeCode *octets = DDS_TypeCodeFactory_create_sequence_tc(
            f, 0, DDS_TypeCodeFactory_get_primitive_tc(f, DDS_TK_OCTET), nullptr);
        type = DDS_TypeCodeFactory_create_struct_tc(f, "Bench::Blob", DDS_FINAL_EXTENSIBILITY,
                                                    nullptr, nullptr);
        DDS_TypeCode_add_member(type, "data", DDS_TYPECODE_MEMBER_ID_INVALID, octets, 0, nullptr);
        DDS_TypeCodeFactory_delete_tc(f, octets, nullptr);
        bytes = {0x00, 0x07, 0x00, 0x00};
        // Copied as the host stores it, so it is little-endian, as the decoder expects here, on a
        // little-endian host.
        const uint32_t length = kOctets;
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t *>(&length),
                     reinterpret_cast<const uint8_t *>(&length) + 4);
        // The cast keeps the low eight bits, so the values wrap: octet 36 is 252 and octet 37 is
        // 3.
        for (size_t i = 0; i < kOctets; ++i)
            bytes.push_back(static_cast<uint8_t>(i * 7));
    }
};

OctetFixture &octetFixture() {
    static OctetFixture f;
    return f;
}

void BM_Memcpy1MiB(benchmark::State &state) {
    OctetFixture &f = octetFixture();
    // The vector zeroes its memory on construction, so its pages are already touched before the
    // timing starts.
    std::vector<uint8_t> copy(kOctets);
    for (auto _ : state) {
        std::memcpy(copy.data(), f.bytes.data() + 8, kOctets);
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kOctets));
}
BENCHMARK(BM_Memcpy1MiB);

void BM_OursDecodeOctets1MiB(benchmark::State &state) {
    OctetFixture &f = octetFixture();
    DDS_DynamicData *dd = DDS_DynamicData_new(f.type, nullptr);
    for (auto _ : state) {
        DDS_DynamicData_from_cdr_buffer(dd, reinterpret_cast<const char *>(f.bytes.data()),
                                        static_cast<DDS_UnsignedLong>(f.bytes.size()));
        benchmark::DoNotOptimize(dd);
    }
    // Counts the octets only, not the eight bytes before them, as BM_Memcpy1MiB does, so the two
    // throughputs can be compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kOctets));
    DDS_DynamicData_delete(dd);
}
BENCHMARK(BM_OursDecodeOctets1MiB);

// Resident memory of the process in KiB, from /proc/self/status.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    // For a line such as "VmRSS:     5120 kB" the substring drops the label, and stol skips the
    // blanks and stops before the unit, giving 5120. If the file cannot be read or has no such
    // line, the result is -1.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// What a decoded 1 MiB octet sample holds, over its size: the memory it takes once decoded,
// averaged over samples decoded side by side so that one page more or less does not count.
double decodedMemoryRatio() {
    // Fetched before the first memory reading, so that building the fixture does not count as
    // memory held by the samples.
    OctetFixture &f = octetFixture();
    constexpr int kSamples = 16;
    std::vector<DDS_DynamicData *> samples;
    const long before = residentKiB();
    for (int i = 0; i < kSamples; ++i) {
        samples.push_back(DDS_DynamicData_new(f.type, nullptr));
        DDS_DynamicData_from_cdr_buffer(samples.back(),
                                        reinterpret_cast<const char *>(f.bytes.data()),
                                        static_cast<DDS_UnsignedLong>(f.bytes.size()));
    }
    // Read while all 16 samples are still alive; deleting them any earlier would hide what they
    // hold.
    const long after = residentKiB();
    for (DDS_DynamicData *sample : samples)
        DDS_DynamicData_delete(sample);
    // KiB to bytes, over the octets of all samples: a growth of 32768 KiB gives 32768 * 1024 / (16
    // * 1048576) = 2.00.
    return (after - before) * 1024.0 / (double(kSamples) * kOctets);
}

// Collects the time per iteration of each benchmark for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps the times on the side and passes the runs on, so the usual table is still printed.
    // Runs without iterations have no time to keep, and a name reported again replaces its earlier
    // time.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.iterations > 0)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Real time per iteration, in the benchmark's time unit, which is nanoseconds unless one is
    // set; main relies on that when it divides by 1e3 to print microseconds.
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Looks both times up by the registered name, which is the function's name, so renaming a
    // benchmark means changing these strings too. If either is absent, for instance because a
    // filter left it out, no line is printed. 3000 ns against 1500 ns prints 2.00.
    auto ratio = [&](const char *ours, const char *theirs) {
        auto a = reporter.times.find(ours), b = reporter.times.find(theirs);
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("%-16s ours / Cyclone = %.2f (target <= 3)\n", ours, a->second / b->second);
    };
    std::printf("\nsample size %zu bytes\n", fixture().bytes.size());
    ratio("BM_OursEncode", "BM_CycloneEncode");
    ratio("BM_OursDecode", "BM_CycloneDecode");
    auto decode = reporter.times.find("BM_OursDecodeOctets1MiB");
    auto copy = reporter.times.find("BM_Memcpy1MiB");
    if (decode != reporter.times.end() && copy != reporter.times.end() && copy->second > 0)
        std::printf("1 MiB octet sequence: decode / memcpy = %.2f (%.0f us vs %.0f us; target <= 2 "
                    "plus a constant)\n",
                    decode->second / copy->second, decode->second / 1e3, copy->second / 1e3);
    // Measured here on samples of its own, after the timed runs, so this line appears whichever
    // benchmarks were selected.
    std::printf("1 MiB octet sequence: memory held once decoded / its size = %.2f (target <= 2)\n",
                decodedMemoryRatio());
    benchmark::Shutdown();
    return 0;
}
