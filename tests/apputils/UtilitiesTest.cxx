/*
 * Checks the growable byte buffer and the two ways of pushing entries onto the activity context
 * stack. The buffer test follows length and content through growth and trimming. The context tests
 * push entries through a scope object or through storage the caller owns, read the joined text
 * back, and compare the stack depth with the one noted at their start, so they hold whatever was
 * on the stack before.
 */
#include "advlog/ContextScope.hpp"
#include "advlog/Entries.hpp"
#include "apputils/DynamicBuffer.hpp"

#include <gtest/gtest.h>

#include <cstring>

using qel::apputils::DynamicBuffer;
using qel::apputils::DynamicBufferProperty;

TEST(DynamicBuffer, GrowsKeepingContentAndTrimsBack) {
    DynamicBuffer buffer(DynamicBufferProperty(16, true));
    EXPECT_EQ(buffer.length(), 16);
    std::memcpy(buffer.buffer(), "0123456789", 10);
    buffer.ensure_length(8); // shorter: unchanged
    EXPECT_EQ(buffer.length(), 16);
    buffer.ensure_length(4096);
    EXPECT_EQ(buffer.length(), 4096);
    EXPECT_EQ(std::memcmp(buffer.buffer(), "0123456789", 10), 0);
    // Trimming returns to the 16 bytes given at construction, not to the content's size; the ten
    // bytes written fit in 16, so they survive both moves.
    buffer.trim_to_size();
    EXPECT_EQ(buffer.length(), 16);
    EXPECT_EQ(std::memcmp(buffer.buffer(), "0123456789", 10), 0);

    // With the flag false, trimming leaves the grown length alone: 100 stays 100 instead of going
    // back to 0.
    DynamicBuffer kept(DynamicBufferProperty(0, false));
    kept.ensure_length(100);
    kept.trim_to_size();
    EXPECT_EQ(kept.length(), 100);
}

TEST(ContextScope, EntersAtMostFourEntriesAndLeavesThem) {
    const int depth = QELOsapiContext_getDepth();
    {
        qel::advlog::ContextScope scope;
        scope.enter("Svc");
        scope.enter("Session");
        scope.enter(QEL_ADVLOG_CONTEXT_TEMPLATE_CREATE, nullptr);
        scope.enter("%s", "topic A");
        scope.enter("Fifth"); // full: ignored
        // Five calls to enter add only four levels, and the end of this block must take off
        // exactly those four.
        EXPECT_EQ(QELOsapiContext_getDepth(), depth + 4);
        char text[256];
        QELOsapiActivityContext_getText(text, sizeof text);
        EXPECT_STREQ(text, "Svc|Session|CREATE|topic A");
    }
    EXPECT_EQ(QELOsapiContext_getDepth(), depth);
}

TEST(ContextEntries, EnterResourceAndActivityTogetherInTheCallersStorage) {
    const int depth = QELOsapiContext_getDepth();
    QELOsapiActivityContextStackEntry native[2] = {};
    const void *params[2] = {};
    qel::advlog::Entries entries = qel::advlog::Entries::from_native(native, params);
    char text[256];

    ASSERT_TRUE(entries.enter("/recording_services/rec1", "SUSPEND %s", "session s1"));
    // Slot 0 holds the resource and slot 1 the activity, whose kind depends on whether the format
    // came with arguments.
    EXPECT_EQ(native[1].kind, QEL_OSAPI_ACTIVITY_CONTEXT_KIND_ACTIVITY_WITH_PARAMS);
    QELOsapiActivityContext_getText(text, sizeof text);
    EXPECT_STREQ(text, "/recording_services/rec1|SUSPEND session s1");
    // One successful enter pushes two entries, so two must be left.
    entries.leave(2);
    EXPECT_EQ(QELOsapiContext_getDepth(), depth);

    ASSERT_TRUE(entries.enter("/recording_services/rec1", QEL_ADVLOG_CONTEXT_TEMPLATE_START));
    EXPECT_EQ(native[1].kind, QEL_OSAPI_ACTIVITY_CONTEXT_KIND_ACTIVITY);
    QELOsapiActivityContext_getText(text, sizeof text);
    EXPECT_STREQ(text, "/recording_services/rec1|START");
    entries.leave(2);
    EXPECT_EQ(QELOsapiContext_getDepth(), depth);

    // Without storage nothing is entered.
    qel::advlog::Entries empty;
    EXPECT_FALSE(empty.enter("/recording_services/rec1", QEL_ADVLOG_CONTEXT_TEMPLATE_START));
    EXPECT_EQ(QELOsapiContext_getDepth(), depth);
}

TEST(ContextEntries, EnterBothOrNeitherWhenTheStackIsAlmostFull) {
    const int depth = QELOsapiContext_getDepth();
    QELOsapiActivityContextStackEntry filler = {QEL_OSAPI_ACTIVITY_CONTEXT_KIND_ACTIVITY, "FILL",
                                                nullptr};
    int pushed = 0;
    // Stops one short of the maximum, leaving a single free slot where the pair needs two.
    while (QELOsapiContext_getDepth() < QEL_OSAPI_ACTIVITY_CONTEXT_STACK_MAX - 1) {
        ASSERT_TRUE(QELOsapiContext_enter(&filler));
        ++pushed;
    }
    QELOsapiActivityContextStackEntry native[2] = {};
    const void *params[2] = {};
    qel::advlog::Entries entries = qel::advlog::Entries::from_native(native, params);
    EXPECT_FALSE(entries.enter("/recording_services/rec1", QEL_ADVLOG_CONTEXT_TEMPLATE_START));
    // An unchanged depth shows that the resource was not left behind alone when the activity found
    // no room.
    EXPECT_EQ(QELOsapiContext_getDepth(), QEL_OSAPI_ACTIVITY_CONTEXT_STACK_MAX - 1);
    QELOsapiContext_leaveGroup(pushed);
    EXPECT_EQ(QELOsapiContext_getDepth(), depth);
}
