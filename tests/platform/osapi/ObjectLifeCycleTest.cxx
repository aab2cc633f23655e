// The object life cycle the engine and the persistence service share: records made on the OS
// heap or by new as their kind needs, the failure of each step logged once through the caller's
// log path and named as the caller names it, nothing left behind, and a finalize that refuses.
#include "osapi/ObjectLifeCycle.hpp"

#include "FailingAllocation.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

using qel::osapi::OutOfMemory;
using qel::router::testing::FailingAllocation;

// The last member is an optional function that can silence the path. With null there, failures on
// this path are logged.
constexpr QELLogPath kLog = {QEL_LOG_MODULE_ROUTER, 0x1000u, nullptr};

// Has no constructor or destructor, so it counts as a plain record and comes from the OS heap. Its
// two ints make 8 bytes, a size that the expected messages below spell out, so a new field would
// change them.
struct Plain {
    int value;
    int finalized;
};
static_assert(qel::osapi::kPlainRecord<Plain>);

// The string member needs its constructor and destructor to run, so zeroed memory would not do and
// this kind is made by new.
struct WithMembers {
    std::string name;
    int value = 0;
};
static_assert(!qel::osapi::kPlainRecord<WithMembers>);

// Shared by the finalize functions below. Tests that read it set it to 0 first, since it keeps its
// value from one test to the next.
int g_finalized = 0;

// A negative value is the way for a test to make the initialize step fail after the allocation has
// succeeded.
int initializePlain(Plain *self, int value) {
    self->value = value;
    return value >= 0;
}
void finalizePlain(Plain *) {
    ++g_finalized;
}
// Counts refused calls too, so the counter tells how often finalize ran, not how many objects were
// deleted.
int refuseUnlessZero(Plain *self) {
    ++g_finalized;
    return self->value == 0;
}
// Returns bool where the others return int: newObject accepts either as the success flag.
bool initializeWithMembers(WithMembers *self, const char *name) {
    self->name = name;
    return true;
}
int throwOnInitialize(WithMembers *, int) {
    throw std::runtime_error("thrown");
}

// Read through quiet() at the time of a failure, so one log path can be silenced and opened again
// by changing this variable.
int g_quiet = 0;
int quiet() {
    return g_quiet;
}

TEST(ObjectLifeCycle, AnObjectIsMadeInitializedAndDeletedOfEitherKind) {
    g_finalized = 0;
    Plain *plain = qel::osapi::newObject(kLog, "plain", initializePlain, 7);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->value, 7);
    // initializePlain does not touch this field, so the 0 can only come from the zeroed
    // allocation.
    EXPECT_EQ(plain->finalized, 0); // zeroed
    qel::osapi::deleteObject(kLog, plain, finalizePlain);
    EXPECT_EQ(g_finalized, 1);

    WithMembers *members = qel::osapi::newObject(kLog, "members", initializeWithMembers, "x");
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(members->name, "x");
    // The plus sign turns the lambda into a plain function pointer.
    qel::osapi::deleteObjectIfAny(members, +[](WithMembers *) {});
    // A null object is accepted here. The type has to be written out because it cannot be deduced
    // from nullptr.
    qel::osapi::deleteObjectIfAny<WithMembers>(nullptr, +[](WithMembers *) {});
}

TEST(ObjectLifeCycle, AFailedStepIsLoggedOnceAsTheCallerNamesIt) {
    struct Case {
        const char *what;
        OutOfMemory outOfMemory;
        const char *expected;
    };
    const Case cases[] = {
        {"default", {}, "out of heap: structure of 8 bytes"},
        {"named", OutOfMemory::named(QEL_LOG_CREATION_FAILURE_s, "Processor"),
         "Processor creation failure"},
    };
    for (const Case &c : cases) {
        qel::testing::LogCapture log;
        // Plain comes from the OS heap, so the failure must cover that heap as well as new. The
        // object is built inside the loop, so each case starts with a fresh failure and an empty
        // log.
        FailingAllocation failing(FailingAllocation::anySize, 1,
                                  FailingAllocation::Counted::alsoOsHeap);
        EXPECT_EQ(qel::osapi::newObject(kLog, "plain", c.outOfMemory, initializePlain, 1), nullptr)
            << c.what;
        EXPECT_TRUE(log.contains(c.expected)) << c.what << "\n" << log.text();
        // The initialize step never ran, so the failed allocation must not add a second message
        // for it.
        EXPECT_FALSE(log.contains("plain initialization failure")) << c.what;
    }
    {
        qel::testing::LogCapture log;
        EXPECT_EQ(qel::osapi::newObject(kLog, "plain", initializePlain, -1), nullptr);
        EXPECT_TRUE(log.contains("plain initialization failure")) << log.text();
        EXPECT_TRUE(log.contains("0x1C0000")) << "logged as the engine";
    }
    {
        qel::testing::LogCapture log;
        // With a null name newObject stays silent about a failed initialize, so a function that
        // logs its own reason is not reported twice.
        EXPECT_EQ(qel::osapi::newObject(kLog, nullptr, initializePlain, -1), nullptr);
        EXPECT_FALSE(log.contains("initialization failure")) << "the initialize logs its own";
    }
}

TEST(ObjectLifeCycle, AnAllocationNamedWithItsSizeSaysBoth) {
    // The format takes the name first and then the size as size_t, the order in which
    // namedWithSize supplies them.
    static const QELLogMessage kFailedToAllocate = {"FAILED", "Failed to allocate %s (%zu bytes)",
                                                    0};
    qel::testing::LogCapture log;
    FailingAllocation failing(FailingAllocation::anySize, 1, FailingAllocation::Counted::alsoOsHeap);
    EXPECT_EQ(qel::osapi::allocateObject<Plain>(
                  kLog, OutOfMemory::namedWithSize(kFailedToAllocate, "plain record")),
              nullptr);
    EXPECT_TRUE(log.contains("Failed to allocate plain record (8 bytes)")) << log.text();
}

TEST(ObjectLifeCycle, AQuietPathLogsNoFailure) {
    const QELLogPath quietLog = {QEL_LOG_MODULE_PERSISTENCE, 0x2000u, quiet};
    g_quiet = 1;
    qel::testing::LogCapture log;
    EXPECT_EQ(qel::osapi::newObject(quietLog, "plain", initializePlain, -1), nullptr);
    EXPECT_FALSE(log.contains("initialization failure")) << log.text();
    // The same path object now logs, which shows that the quiet function is asked at each failure
    // and not once when the path is made.
    g_quiet = 0;
    EXPECT_EQ(qel::osapi::newObject(quietLog, "plain", initializePlain, -1), nullptr);
    EXPECT_TRUE(log.contains("plain initialization failure")) << log.text();
}

TEST(ObjectLifeCycle, AnExceptionOutOfTheInitializeFreesTheRecord) {
    // The sanitizer build reports the record if it is left behind.
    EXPECT_THROW(qel::osapi::newObject(kLog, "members", throwOnInitialize, 1), std::runtime_error);
}

TEST(ObjectLifeCycle, AFinalizeThatRefusesKeepsTheObject) {
    g_finalized = 0;
    Plain *refused = qel::osapi::newObject(kLog, "plain", initializePlain, 3);
    ASSERT_NE(refused, nullptr);
    // The value is 3, so finalize returns 0 and the record must not be freed. The caller still
    // owns it and may try again.
    EXPECT_EQ(qel::osapi::deleteObjectIfFinalized(kLog, refused, refuseUnlessZero), 0);
    EXPECT_EQ(refused->value, 3) << "still allocated";
    refused->value = 0;
    // With the value at 0 finalize agrees, the record is freed, and the pointer must not be used
    // after this.
    EXPECT_EQ(qel::osapi::deleteObjectIfFinalized(kLog, refused, refuseUnlessZero), 1);
    EXPECT_EQ(g_finalized, 2);

    qel::testing::LogCapture log;
    // Unlike deleteObjectIfAny, this call treats null as a broken precondition: it returns 0 and
    // logs the failed check.
    EXPECT_EQ(qel::osapi::deleteObjectIfFinalized<Plain>(kLog, nullptr, refuseUnlessZero), 0);
    EXPECT_TRUE(log.contains("\"self == ((void *)0)\"")) << log.text();
}

} // namespace
