#include "advlog/ContextScope.hpp"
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
    buffer.trim_to_size();
    EXPECT_EQ(buffer.length(), 16);
    EXPECT_EQ(std::memcmp(buffer.buffer(), "0123456789", 10), 0);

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
        EXPECT_EQ(QELOsapiContext_getDepth(), depth + 4);
        char text[256];
        QELOsapiActivityContext_getText(text, sizeof text);
        EXPECT_STREQ(text, "Svc|Session|CREATE|topic A");
    }
    EXPECT_EQ(QELOsapiContext_getDepth(), depth);
}
