// The sample log on real SQLite files through the ODBC driver table, in a temporary directory.
#include "persistence/common/ServiceTopicLog.h"

#include "DatabaseTestSupport.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<DDS_Octet>;

// The serialized sample of number `n`: a header and `size` octets counting from n.
Bytes sampleBytes(int n, size_t size = 12) {
    Bytes b = {0x00, 0x01, 0x00, 0x00};
    for (size_t i = 0; i < size; ++i) {
        b.push_back(static_cast<DDS_Octet>(n + i));
    }
    return b;
}

class SampleLog : public qel::testing::StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        db_ = PERSISTENCEDatabaseManager_new(storage(true));
        ASSERT_NE(db_, nullptr);
        property_.dwVirtualGuid = qel::testing::guidOf(3);
        property_.logFileSize = 0; // a data file per sample
        property_.maxDataSize = 16;
        property_.logReadBatch = 3;
        property_.logFlushPeriod = 1;
        property_.logBookmarkPeriod = 0;
    }
    void TearDown() override {
        PERSISTENCEDatabaseManager_delete(db_);
        StorageFixture::TearDown();
    }

    bool add(PERSISTENCEServiceTopicLog *log, int n, const Bytes &bytes, bool valid = true) {
        ServiceType s;
        ServiceType_initialize(&s);
        DDS_OctetSeq_ensure_length(&s.data, static_cast<DDS_Long>(bytes.size()),
                                   static_cast<DDS_Long>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), DDS_OctetSeq_get_contiguous_buffer(&s.data));
        s.key.keyHash.value[0] = static_cast<DDS_Octet>(n);
        s.key.isValid = 1;
        DDS_SampleInfo info{};
        info.valid_data = valid ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
        info.instance_state = valid ? DDS_ALIVE_INSTANCE_STATE
                                    : DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
        info.source_timestamp = {1000 + n, 123456789};
        info.original_publication_virtual_sequence_number = {0, static_cast<DDS_UnsignedLong>(n)};
        const int added = PERSISTENCEServiceTopicLog_addSample(log, &info, &s) &&
                          PERSISTENCEServiceTopicLog_commitSamples(log);
        ServiceType_finalize(&s);
        return added == 1;
    }

    // One read: the number carried in each returned sample's sequence number, checked against
    // the bytes it was added with.
    std::vector<int> read(PERSISTENCEServiceTopicLog *log, const std::vector<Bytes> &added) {
        DDS_SampleInfo *infos = nullptr;
        ServiceType *samples = nullptr;
        int length = -1;
        EXPECT_EQ(PERSISTENCEServiceTopicLog_getNextSamples(log, &infos, &samples, &length), 1);
        std::vector<int> got;
        for (int i = 0; i < length; ++i) {
            const int n = static_cast<int>(infos[i].original_publication_virtual_sequence_number.low);
            got.push_back(n);
            const DDS_Octet *data = DDS_OctetSeq_get_contiguous_buffer(&samples[i].data);
            EXPECT_EQ(Bytes(data, data + DDS_OctetSeq_get_length(&samples[i].data)),
                      added.at(static_cast<size_t>(n)));
            EXPECT_EQ(samples[i].key.keyHash.value[0], n);
            EXPECT_EQ(infos[i].source_timestamp.sec, 1000 + n);
            EXPECT_EQ(infos[i].source_timestamp.nanosec, 123456789u);
        }
        return got;
    }

    int dataFiles() const {
        int files = 0;
        const std::string prefix = "PSLG" + qel::testing::guidText(property_.dwVirtualGuid) + "_";
        for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
            files += entry.path().filename().string().rfind(prefix, 0) == 0;
        }
        return files;
    }

    PERSISTENCEDatabaseManager *db_ = nullptr;
    PERSISTENCEServiceTopicLogProperty property_{};
};

// Samples come back in batches, in arrival order across data files, whole also when larger than
// the log's buffers; the removal takes only the files already consumed.
TEST_F(SampleLog, ReadsInOrderAcrossFilesAndRemovesOnlyConsumedFiles) {
    PERSISTENCEServiceTopicLog *log = PERSISTENCEServiceTopicLog_new(db_, &property_);
    ASSERT_NE(log, nullptr);
    std::vector<Bytes> added;
    for (int n = 0; n < 7; ++n) {
        added.push_back(sampleBytes(n, n == 4 ? 100 : 12)); // sample 4 exceeds maxDataSize
        ASSERT_TRUE(add(log, n, added.back(), n != 5));
    }
    EXPECT_EQ(dataFiles(), 7);
    EXPECT_EQ(read(log, added), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(read(log, added), (std::vector<int>{3, 4, 5}));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Consumes 3..5 and removes the files of 0..4 the reader has left.
    EXPECT_EQ(read(log, added), (std::vector<int>{6}));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(read(log, added), std::vector<int>{});
    EXPECT_EQ(dataFiles(), 1); // the file being read, which is also being written
    // A sample added later comes with the next read.
    added.push_back(sampleBytes(7));
    ASSERT_TRUE(add(log, 7, added.back()));
    EXPECT_EQ(read(log, added), (std::vector<int>{7}));
    PERSISTENCEServiceTopicLog_delete(log);
}

// Samples of different lengths and keys written one after the other into one data file each
// come back with their own octets and key.
TEST_F(SampleLog, SamplesSharingADataFileKeepTheirOwnBytesAndKeys) {
    property_.logFileSize = 1 << 20;
    property_.maxDataSize = 256;
    PERSISTENCEServiceTopicLog *log = PERSISTENCEServiceTopicLog_new(db_, &property_);
    ASSERT_NE(log, nullptr);
    std::vector<Bytes> added;
    for (int n = 0; n < 3; ++n) {
        added.push_back(sampleBytes(10 * n, n == 1 ? 200 : 12 + 4 * n));
        ASSERT_TRUE(add(log, n, added.back()));
    }
    EXPECT_EQ(dataFiles(), 1);
    EXPECT_EQ(read(log, added), (std::vector<int>{0, 1, 2}));
    PERSISTENCEServiceTopicLog_delete(log);
}

// A dispose or unregister keeps its key octets and comes back without valid data.
TEST_F(SampleLog, SampleWithoutDataComesBackInvalidWithItsKey) {
    PERSISTENCEServiceTopicLog *log = PERSISTENCEServiceTopicLog_new(db_, &property_);
    ASSERT_NE(log, nullptr);
    const std::vector<Bytes> added = {sampleBytes(0, 4)};
    ASSERT_TRUE(add(log, 0, added[0], false));
    DDS_SampleInfo *infos = nullptr;
    ServiceType *samples = nullptr;
    int length = 0;
    ASSERT_EQ(PERSISTENCEServiceTopicLog_getNextSamples(log, &infos, &samples, &length), 1);
    ASSERT_EQ(length, 1);
    EXPECT_FALSE(infos[0].valid_data);
    EXPECT_EQ(infos[0].instance_state, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
    EXPECT_EQ(DDS_OctetSeq_get_length(&samples[0].data), 8);
    PERSISTENCEServiceTopicLog_delete(log);
}

// After a restart the log resumes with the first sample not yet consumed: the batch handed out
// last before the restart (not yet known to be written) comes again, nothing is lost, and the
// writer starts a new data file.
TEST_F(SampleLog, RestartResumesWithTheFirstSampleNotConsumed) {
    property_.logFileSize = 1;
    property_.logFlushPeriod = 100000;
    std::vector<Bytes> added;
    PERSISTENCEServiceTopicLog *log = PERSISTENCEServiceTopicLog_new(db_, &property_);
    ASSERT_NE(log, nullptr);
    for (int n = 0; n < 8; ++n) {
        added.push_back(sampleBytes(n));
        ASSERT_TRUE(add(log, n, added.back()));
    }
    EXPECT_EQ(read(log, added), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(read(log, added), (std::vector<int>{3, 4, 5})); // consumes 0..2
    PERSISTENCEServiceTopicLog_delete(log);

    log = PERSISTENCEServiceTopicLog_new(db_, &property_);
    ASSERT_NE(log, nullptr);
    long long write = 0, readFile = 0, row = 0, flushed = 0;
    PERSISTENCEServiceTopicLog_getPositions(log, &write, &readFile, &row, &flushed);
    EXPECT_EQ(write, 0);
    EXPECT_EQ(readFile, 0);
    EXPECT_EQ(row, 4);
    added.push_back(sampleBytes(8));
    ASSERT_TRUE(add(log, 8, added.back()));
    EXPECT_EQ(read(log, added), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(read(log, added), (std::vector<int>{6, 7, 8}));
    EXPECT_EQ(read(log, added), std::vector<int>{});
    PERSISTENCEServiceTopicLog_getPositions(log, &write, &readFile, &row, &flushed);
    EXPECT_EQ(write, 1);
    PERSISTENCEServiceTopicLog_delete(log);
}

// A run killed between making its next data file and naming it in the bookmark leaves the file
// behind: the next run appends to it, and loses nothing.
TEST_F(SampleLog, ADataFileTheBookmarkDoesNotNameYetIsTakenAsItIs) {
    std::vector<Bytes> added;
    PERSISTENCEServiceTopicLog *log = PERSISTENCEServiceTopicLog_new(db_, &property_);
    ASSERT_NE(log, nullptr);
    for (int n = 0; n < 2; ++n) {
        added.push_back(sampleBytes(n));
        ASSERT_TRUE(add(log, n, added.back()));
    }
    EXPECT_EQ(read(log, added), (std::vector<int>{0, 1}));
    PERSISTENCEServiceTopicLog_delete(log);
    // The bookmark as the kill left it: one data file behind the files on disk.
    const std::string bookmark =
        (std::filesystem::path(dir_) / ("PSLG" + qel::testing::guidText(property_.dwVirtualGuid) + ".db"))
            .string();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(bookmark.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE LOG_BOOKMARK SET writer_file_index=writer_file_index-1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    log = PERSISTENCEServiceTopicLog_new(db_, &property_);
    ASSERT_NE(log, nullptr);
    added.push_back(sampleBytes(2));
    EXPECT_TRUE(add(log, 2, added.back()));
    EXPECT_EQ(read(log, added), (std::vector<int>{0, 1, 2}));
    PERSISTENCEServiceTopicLog_delete(log);
}

TEST_F(SampleLog, RefusesAReadBatchOrFlushPeriodBelowOne) {
    for (const auto &[batch, flush] : {std::pair{0, 10}, std::pair{-1, 10}, std::pair{10, 0}}) {
        property_.logReadBatch = batch;
        property_.logFlushPeriod = flush;
        EXPECT_EQ(PERSISTENCEServiceTopicLog_new(db_, &property_), nullptr) << batch << " " << flush;
    }
}

// Purge removes every file of the writer's log, whatever its prefix, and only those.
TEST_F(SampleLog, PurgeRemovesOnlyThisWritersFiles) {
    const std::string mine = qel::testing::guidText(property_.dwVirtualGuid);
    const std::string other = qel::testing::guidText(qel::testing::guidOf(9));
    for (const std::string &name : {"PSLG" + mine + ".db", "PSLG" + mine + "_0.db",
                                    "XXLG" + mine + "_3.db", "PSLG" + other + ".db",
                                    "PSWH" + mine + ".db"}) {
        touch(name);
    }
    PERSISTENCEServiceTopicLog_purge(db_, &property_.dwVirtualGuid);
    EXPECT_FALSE(exists("PSLG" + mine + ".db"));
    EXPECT_FALSE(exists("PSLG" + mine + "_0.db"));
    EXPECT_FALSE(exists("XXLG" + mine + "_3.db"));
    EXPECT_TRUE(exists("PSLG" + other + ".db"));
    EXPECT_TRUE(exists("PSWH" + mine + ".db"));
}

} // namespace
