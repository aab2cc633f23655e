// A PERSISTENT writer that stores its history makes it durable at checkpoints: once its volume of
// samples waits, once the first of them waited its period, and when the writer goes; the reader
// state it keeps goes with them. What another connection sees committed in the database tells
// when each came.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sqlite3.h>
#include <sys/resource.h>

#include "DdsTestSupport.hpp"
#include "StoredHistoryPlace.hpp"
#include "TestDomain.hpp"

using namespace qel::dds::testing;

namespace {

using Properties = std::vector<std::pair<std::string, std::string>>;

// The rows another connection sees committed; -1 when it cannot read them.
int committedRows(const std::string &file) {
    sqlite3 *db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM WH_SAMPLE", -1, &count, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW)
            rows = sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return rows;
}

class StoredHistory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(place_.ok);
        ASSERT_NE(node_.topic, nullptr);
    }
    // A writer storing into `file` of the test's directory, with the plug-in properties given,
    // keeping all or (`depth` above 0) the last `depth` of each instance within `limits`.
    DDS_DataWriter *writer(const std::string &file, const Properties &checkpoint, int depth = 0,
                           const DDS_ResourceLimitsQosPolicy *limits = nullptr) {
        DDS_DataWriterQos q;
        Node::reliableKeepAll(q);
        if (depth > 0)
            q.history = {DDS_KEEP_LAST_HISTORY_QOS, depth};
        if (limits != nullptr)
            q.resource_limits = *limits;
        storedHistory(q, place_.driverPtr, place_.dsn(file), checkpoint);
        DDS_DataWriter *w =
            DDS_Publisher_create_datawriter(node_.publisher, node_.topic, &q, nullptr, 0);
        DDS_DataWriterQos_finalize(&q);
        return w;
    }
    void write(DDS_DataWriter *w, int x, const char *color = "RED",
               DDS_ReturnCode_t expected = DDS_RETCODE_OK) {
        DDS_DynamicData *d = node_.sample(color, x, 0);
        EXPECT_EQ(DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL), expected) << color << x;
        DDS_DynamicData_delete(d);
    }
    std::string path(const std::string &file) const { return place_.path(file); }

private:
    // The directory outlives the participant, whose writers store into it until they go.
    StoredHistoryPlace place_;

protected:
    Node node_{qel::testing::reserveDomainId(), "Stored"};
};

} // namespace

TEST_F(StoredHistory, SamplesBecomeDurableOnceTheirVolumeWaitsOrWhenTheWriterGoes) {
    // Each write of a writer without batching is a flush: by default it commits.
    DDS_DataWriter *byDefault = writer("default.db", {});
    ASSERT_NE(byDefault, nullptr);
    write(byDefault, 1);
    EXPECT_EQ(committedRows(path("default.db")), 1);

    DDS_DataWriter *everyThird = writer("volume.db", {{"checkpoint_volume", "3"}});
    ASSERT_NE(everyThird, nullptr);
    write(everyThird, 1);
    write(everyThird, 2);
    EXPECT_EQ(committedRows(path("volume.db")), 0);
    write(everyThird, 3);
    EXPECT_EQ(committedRows(path("volume.db")), 3);
    write(everyThird, 4);
    EXPECT_EQ(committedRows(path("volume.db")), 3);
    // Going, the writer disposes its instance and commits what still waits, the dispose too.
    ASSERT_EQ(DDS_Publisher_delete_datawriter(node_.publisher, everyThird), DDS_RETCODE_OK);
    EXPECT_EQ(committedRows(path("volume.db")), 5);
}

// The reader state's runs another connection sees committed: (first, last) of the writer whose
// GUID repeats `tag`.
std::vector<std::pair<long long, long long>> committedState(const std::string &file,
                                                            unsigned char tag) {
    std::vector<std::pair<long long, long long>> runs;
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    const std::string guid(16, static_cast<char>(tag));
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT first_seq, last_seq FROM WH_READER_STATE WHERE virtual_guid=? "
                           "ORDER BY 1",
                           -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_bind_blob(stmt, 1, guid.data(), 16, SQLITE_STATIC) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            runs.emplace_back(sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return runs;
}

// Writes a sample (all of one instance) under the sequence number `seq` of the original writer
// whose GUID repeats `tag`.
void writeUnder(const Node &node, DDS_DataWriter *w, unsigned char tag, int seq) {
    DDS_WriteParams_t params;
    DDS_WriteParams_t_initialize(&params);
    std::memset(params.identity.writer_guid.value, tag, 16);
    params.identity.sequence_number = {0, static_cast<DDS_UnsignedLong>(seq)};
    DDS_DynamicData *d = node.sample("RED", seq, 0);
    EXPECT_EQ(DDS_DataWriter_write_w_params_untyped_generalI(w, d, &params), DDS_RETCODE_OK);
    DDS_DynamicData_delete(d);
}

// The reader state a stored history keeps (what it committed of each original writer) goes into
// the transaction of a checkpoint, never before the samples it names are committed with it or
// before: a volume of 4 commits nothing of 3 samples, however often the state is due. Once
// `reader_state_frequency` samples were stored since it was last written, and when the writer
// goes. Made again with restore, the writer hands it back, whether or not it holds the samples;
// made without, it has none.
TEST_F(StoredHistory, TheReaderStateGoesWithTheCheckpointThatStoresItsSamples) {
    using Runs = std::vector<std::pair<long long, long long>>;
    DDS_DataWriter *w =
        writer("ahead.db", {{"checkpoint_volume", "4"}, {"reader_state_frequency", "1"}});
    ASSERT_NE(w, nullptr);
    for (int seq = 101; seq <= 103; ++seq)
        writeUnder(node_, w, 0x33, seq);
    EXPECT_EQ(committedRows(path("ahead.db")), 0);
    EXPECT_EQ(committedState(path("ahead.db"), 0x33), Runs{});
    writeUnder(node_, w, 0x33, 104);
    EXPECT_EQ(committedRows(path("ahead.db")), 4);
    EXPECT_EQ(committedState(path("ahead.db"), 0x33), (Runs{{101, 104}}));

    DDS_DataWriter *every = writer("every.db", {{"reader_state_frequency", "3"}}, 1);
    ASSERT_NE(every, nullptr);
    writeUnder(node_, every, 0x44, 7);
    writeUnder(node_, every, 0x44, 9);
    // Each write is committed; the history holds the last alone.
    EXPECT_EQ(committedRows(path("every.db")), 1);
    EXPECT_EQ(committedState(path("every.db"), 0x44), Runs{});
    writeUnder(node_, every, 0x44, 10);
    EXPECT_EQ(committedState(path("every.db"), 0x44), (Runs{{7, 7}, {9, 10}}));
    writeUnder(node_, every, 0x44, 11);
    EXPECT_EQ(committedState(path("every.db"), 0x44), (Runs{{7, 7}, {9, 10}}));
    ASSERT_EQ(DDS_Publisher_delete_datawriter(node_.publisher, every), DDS_RETCODE_OK);
    EXPECT_EQ(committedState(path("every.db"), 0x44), (Runs{{7, 7}, {9, 11}}));

    const auto handedBack = [](DDS_DataWriter *writer) {
        Runs runs;
        EXPECT_EQ(DDS_DataWriter_for_each_reader_stateI(
                      writer,
                      [](void *arg, const DDS_GUID_t *original, const DDS_SequenceNumber_t *first,
                         const DDS_SequenceNumber_t *last) {
                          EXPECT_EQ(original->value[0], 0x44);
                          static_cast<Runs *>(arg)->emplace_back(first->low, last->low);
                      },
                      &runs),
                  DDS_RETCODE_OK);
        return runs;
    };
    DDS_DataWriter *again =
        writer("every.db", {{"reader_state_frequency", "3"}, {"restore", "1"}}, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(handedBack(again), (Runs{{7, 7}, {9, 11}}));
    ASSERT_EQ(DDS_Publisher_delete_datawriter(node_.publisher, again), DDS_RETCODE_OK);
    DDS_DataWriter *anew = writer("every.db", {{"reader_state_frequency", "3"}}, 1);
    ASSERT_NE(anew, nullptr);
    EXPECT_EQ(handedBack(anew), Runs{});
}

// A sample whose row could not be stored (a trigger of another connection refuses it, as a full
// disk would) is gone from storage for good. A keep-last history's reader state names it, in the
// same transaction, so that a restart never takes it again from its writer after a later sample
// of its instance that was stored; a keep-all history's leaves it out, to take it again.
TEST_F(StoredHistory, TheReaderStateOfAKeepLastHistoryNamesASampleThatCouldNotBeStored) {
    using Runs = std::vector<std::pair<long long, long long>>;
    const struct {
        const char *file;
        int depth;
        Runs afterLoss, afterNext;
    } cases[] = {
        {"last.db", 1, {{7, 8}}, {{7, 9}}},
        {"all.db", 0, {{7, 7}}, {{7, 7}, {9, 9}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        DDS_DataWriter *w = writer(c.file, {{"reader_state_frequency", "1"}}, c.depth);
        ASSERT_NE(w, nullptr);
        writeUnder(node_, w, 0x55, 7);
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path(c.file).c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER refuse BEFORE INSERT ON WH_SAMPLE WHEN "
                               "NEW.original_seq = 8 BEGIN SELECT RAISE(ABORT, 'full'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
        writeUnder(node_, w, 0x55, 8);
        EXPECT_EQ(committedState(path(c.file), 0x55), c.afterLoss);
        writeUnder(node_, w, 0x55, 9);
        EXPECT_EQ(committedState(path(c.file), 0x55), c.afterNext);
        ASSERT_EQ(DDS_Publisher_delete_datawriter(node_.publisher, w), DDS_RETCODE_OK);
    }
}

TEST_F(StoredHistory, SamplesBecomeDurableOnceTheFirstOfThemWaitedThePeriod) {
    const auto begin = std::chrono::steady_clock::now();
    DDS_DataWriter *w =
        writer("period.db", {{"checkpoint_volume", "1000"}, {"checkpoint_period", "1500"}});
    ASSERT_NE(w, nullptr);
    write(w, 1);
    write(w, 2);
    const int early = committedRows(path("period.db"));
    if (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(1500)) {
        EXPECT_EQ(early, 0);
    }
    // No further write comes: the period alone commits them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (committedRows(path("period.db")) != 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(committedRows(path("period.db")), 2);
}

TEST_F(StoredHistory, ACheckpointSettingThatIsNoWholeNumberInRangeRefusesTheWriter) {
    const Properties refused[] = {{{"checkpoint_volume", "0"}},
                                  {{"checkpoint_volume", "3 samples"}},
                                  {{"checkpoint_volume", "99999999999"}},
                                  {{"checkpoint_period", "-1"}},
                                  {{"checkpoint_period", ""}},
                                  {{"ack_period", "-1"}},
                                  {{"ack_period", "1s"}},
                                  // A batch of no rows would never read a sample back.
                                  {{"read_batch", "0"}},
                                  {{"read_batch", "-1"}}};
    for (const Properties &p : refused)
        EXPECT_EQ(writer("refused.db", p), nullptr) << p[0].first << "=" << p[0].second;
}

// The history's resource limits bound what it stores as what it holds: KEEP_LAST at max_samples
// replaces the oldest sample of an instance that keeps another; KEEP_ALL refuses the sample beyond
// a limit, which is then neither held nor stored.
TEST_F(StoredHistory, ResourceLimitsBoundWhatIsStored) {
    constexpr DDS_Long U = DDS_LENGTH_UNLIMITED;
    DDS_ResourceLimitsQosPolicy limits = DDS_ResourceLimitsQosPolicy();
    limits.max_samples = 3;
    limits.max_instances = U;
    limits.max_samples_per_instance = U;
    DDS_DataWriter *keepLast = writer("last.db", {}, 2, &limits);
    ASSERT_NE(keepLast, nullptr);
    write(keepLast, 1, "RED");
    write(keepLast, 2, "RED");
    write(keepLast, 1, "BLUE");
    EXPECT_EQ(committedRows(path("last.db")), 3);
    write(keepLast, 2, "BLUE");  // RED 1 goes
    write(keepLast, 1, "GREEN"); // BLUE 1 goes
    EXPECT_EQ(committedRows(path("last.db")), 3);
    write(keepLast, 2, "GREEN"); // GREEN 1 goes, GREEN keeping the new one
    EXPECT_EQ(committedRows(path("last.db")), 3);
    write(keepLast, 1, "YELLOW", DDS_RETCODE_OUT_OF_RESOURCES); // no instance keeps two
    EXPECT_EQ(committedRows(path("last.db")), 3);

    limits = {};
    limits.max_samples = U;
    limits.max_instances = 1;
    limits.max_samples_per_instance = 2;
    DDS_DataWriter *keepAll = writer("all.db", {}, 0, &limits);
    ASSERT_NE(keepAll, nullptr);
    write(keepAll, 1, "RED");
    write(keepAll, 2, "RED");
    write(keepAll, 3, "RED", DDS_RETCODE_OUT_OF_RESOURCES);
    write(keepAll, 1, "BLUE", DDS_RETCODE_OUT_OF_RESOURCES);
    EXPECT_EQ(committedRows(path("all.db")), 2);
}

namespace {

// Deletes the stored row of the `index`-th oldest sample through another connection.
bool deleteStoredRow(const std::string &file, int index) {
    sqlite3 *db = nullptr;
    const std::string sql =
        "DELETE FROM WH_SAMPLE WHERE seq=(SELECT seq FROM WH_SAMPLE ORDER BY seq LIMIT 1 OFFSET " +
        std::to_string(index) + ")";
    const bool done = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                      sqlite3_changes(db) == 1;
    sqlite3_close(db);
    return done;
}

// "color:x:state" of each sample (x "-" for one without data, state A alive or D disposed), per
// instance in the order taken.
std::vector<std::string> perInstance(std::vector<ShapeSample> got) {
    std::stable_sort(got.begin(), got.end(),
                     [](const ShapeSample &a, const ShapeSample &b) { return a.color < b.color; });
    std::vector<std::string> out;
    for (const ShapeSample &s : got)
        out.push_back(s.color + ":" + (s.valid ? std::to_string(s.x) : "-") + ":" +
                      (s.state == DDS_ALIVE_INSTANCE_STATE ? "A" : "D"));
    return out;
}

} // namespace

// Without the in-memory state, the history keeps only its bookkeeping once a checkpoint stored a
// sample, and a late joiner gets the bytes read back from storage two rows at a time: what it
// gets from memory, in the same order and instance states, past the depth trimming stand-ins.
// A row removed behind the writer's back shows where the bytes came from: only the history that
// keeps them in memory still serves that sample.
TEST_F(StoredHistory, WithoutInMemoryStateLateJoinersGetTheSamplesReadBackFromStorage) {
    // The dispose of BLUE comes as BLUE's state.
    const std::vector<std::string> kept = {"BLUE:3:D", "GREEN:2:A", "GREEN:3:A", "RED:2:A",
                                           "RED:3:A"};
    std::vector<std::string> withoutGreen2 = kept;
    withoutGreen2.erase(withoutGreen2.begin() + 1);
    const struct {
        const char *inMemory;
        std::vector<std::string> expected;
    } cases[] = {{"1", kept}, {"0", withoutGreen2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.inMemory);
        const std::string file = std::string("state") + c.inMemory + ".db";
        DDS_DataWriter *w = writer(file, {{"in_memory_state", c.inMemory}, {"read_batch", "2"}}, 2);
        ASSERT_NE(w, nullptr);
        for (int x = 1; x <= 3; ++x)
            for (const char *color : {"RED", "BLUE", "GREEN"})
                write(w, x, color);
        DDS_DynamicData *blue = node_.sample("BLUE", 0, 0);
        EXPECT_EQ(DDS_DataWriter_dispose_w_params_untyped_generalI(w, blue, nullptr),
                  DDS_RETCODE_OK);
        DDS_DynamicData_delete(blue);
        // RED 2, GREEN 2, RED 3, BLUE 3, GREEN 3 and BLUE's dispose, all committed.
        ASSERT_EQ(committedRows(path(file)), 6);
        ASSERT_TRUE(deleteStoredRow(path(file), 1)); // GREEN 2
        DDS_DataReader *r = transientReader(node_);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(perInstance(takeLateJoined(r, c.expected.size())), c.expected);
        EXPECT_EQ(DDS_Subscriber_delete_datareader(node_.subscriber, r), DDS_RETCODE_OK);
        EXPECT_EQ(DDS_Publisher_delete_datawriter(node_.publisher, w), DDS_RETCODE_OK);
    }
}

namespace {

// The values of the samples of `got` with data, in the order taken.
std::vector<int> valuesOf(const std::vector<ShapeSample> &got) {
    std::vector<int> xs;
    for (const ShapeSample &s : got)
        if (s.valid)
            xs.push_back(s.x);
    return xs;
}

// Files of this process may not grow beyond `bytes` while it lives: a full disk.
class FullDisk {
public:
    explicit FullDisk(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before_);
        xfsz_ = signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = before_;
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &before_);
        signal(SIGXFSZ, xfsz_);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;
    bool ok() const { return ok_; }

private:
    struct rlimit before_ = {};
    void (*xfsz_)(int) = nullptr;
    bool ok_ = false;
};

} // namespace

// A restore writes the samples an earlier run stored again without storing them again: their rows
// stay as they are, and what the writer stores then comes after them. Restored on a full disk
// (no file may grow beyond its first page), where nothing can be stored, the writer still serves
// every restored sample from its rows with the bytes out of memory, and what it wrote on that
// disk from memory; the next restore finds the earlier rows whole, then what the next run stored
// after them.
TEST_F(StoredHistory, ARestoreLeavesTheRowsInPlaceAndServesThemOnAFullDisk) {
    const Properties kept = {{"in_memory_state", "0"}, {"read_batch", "2"}};
    Properties restored = kept;
    restored.push_back({"restore", "1"});
    const auto lateJoiner = [&](size_t count) {
        DDS_DataReader *r = transientReader(node_);
        EXPECT_NE(r, nullptr);
        const std::vector<int> got = valuesOf(takeLateJoined(r, count));
        EXPECT_EQ(DDS_Subscriber_delete_datareader(node_.subscriber, r), DDS_RETCODE_OK);
        return got;
    };
    DDS_DataWriter *w = writer("restore.db", kept);
    ASSERT_NE(w, nullptr);
    for (int x = 1; x <= 5; ++x)
        write(w, x);
    ASSERT_EQ(DDS_Publisher_delete_datawriter(node_.publisher, w), DDS_RETCODE_OK);
    {
        FullDisk full(4096);
        ASSERT_TRUE(full.ok());
        w = writer("restore.db", restored);
        ASSERT_NE(w, nullptr);
        write(w, 6);
        EXPECT_EQ(lateJoiner(6), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    }
    ASSERT_EQ(DDS_Publisher_delete_datawriter(node_.publisher, w), DDS_RETCODE_OK);
    w = writer("restore.db", restored);
    ASSERT_NE(w, nullptr);
    write(w, 7);
    ASSERT_EQ(DDS_Publisher_delete_datawriter(node_.publisher, w), DDS_RETCODE_OK);
    w = writer("restore.db", restored);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(lateJoiner(6), (std::vector<int>{1, 2, 3, 4, 5, 7}));
    ASSERT_EQ(DDS_Publisher_delete_datawriter(node_.publisher, w), DDS_RETCODE_OK);
}

namespace {

// What a walk over a writer's held samples handed, and the file whose stored rows the first
// sample handed removes behind the writer's back.
struct Walk {
    std::string file;
    bool removeAll;
    int handed = 0;
};

void handed(void *arg, const DDS_SampleInfo *, const DDS_SerializedSample *) {
    auto *walk = static_cast<Walk *>(arg);
    if (walk->handed++ == 0 && walk->removeAll) {
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open(walk->file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "DELETE FROM WH_SAMPLE", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
}

} // namespace

// Without the in-memory state, a walk over the samples the history holds reads them back from
// storage a read batch at a time, as for a late joiner, never all at once: all six come through
// pages of two, and rows removed while the first is handed are missing from every page after
// its own. A history that keeps them in memory hands all six.
TEST_F(StoredHistory, AWalkOverHeldSamplesReadsStorageABatchAtATime) {
    const struct {
        const char *inMemory;
        bool removeAll;
        int handed;
    } cases[] = {{"0", false, 6}, {"0", true, 2}, {"1", true, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.inMemory) + (c.removeAll ? " removed" : ""));
        const std::string file =
            std::string("walk") + c.inMemory + (c.removeAll ? "removed" : "") + ".db";
        DDS_DataWriter *w = writer(file, {{"in_memory_state", c.inMemory}, {"read_batch", "2"}});
        ASSERT_NE(w, nullptr);
        for (int x = 1; x <= 6; ++x)
            write(w, x);
        ASSERT_EQ(committedRows(path(file)), 6);
        Walk walk{path(file), c.removeAll};
        EXPECT_EQ(DDS_DataWriter_for_each_held_sampleI(w, handed, &walk), DDS_RETCODE_OK);
        EXPECT_EQ(walk.handed, c.handed);
        EXPECT_EQ(DDS_Publisher_delete_datawriter(node_.publisher, w), DDS_RETCODE_OK);
    }
}
