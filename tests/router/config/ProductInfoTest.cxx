/*
 * Checks that the product record can be replaced and restored in place and that the version text
 * keeps its form and address.
 */
#include "router/config/ProductInfo.h"

#include "qel/Version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ProductInfo, SetReplacesTheFirstFiveAndResetRestoresAll) {
    const QEL_RoutingServiceProductInfo recorder = {"rec", "recsh", "QEL Recorder", "recorder",
                                                    "QEL_Recorder"};
    ROUTERProductInfo_set(&recorder);
    ROUTERProductInfo *info = ROUTERProductInfo_get();
    EXPECT_STREQ(info->productName, "QEL Recorder");
    EXPECT_STREQ(info->defaultAppName, "QEL_Recorder");
    EXPECT_STREQ(info->topLevelTag, "routing_service");

    // The public record is the beginning of the same memory.
    const auto *publicView = reinterpret_cast<const QEL_RoutingServiceProductInfo *>(info);
    EXPECT_STREQ(publicView->shell_executable_name, "recsh");

    ROUTERProductInfo_reset();
    // Compares the pointers in the record, not the texts, so the reset has to put back the very
    // same strings; `info` stays valid because the record is changed in place.
    EXPECT_EQ(std::memcmp(info, &ROUTER_PRODUCT_INFO_DEFAULT, sizeof(*info)), 0);
    EXPECT_STREQ(info->productName, "QEL Routing Service");
}

TEST(ProductInfo, VersionTextIsStable) {
    const char *first = ROUTERProductInfo_getVersion();
    EXPECT_STREQ(first, QEL_VERSION_TEXT);
    // Compares addresses: repeated calls must return the same text.
    EXPECT_EQ(ROUTERProductInfo_getVersion(), first);

    char text[ROUTER_VERSION_TEXT_MAX];
    const QEL_RoutingServiceVersion withRevision = {6, 1, 2, 3};
    ROUTER_versionToString(&withRevision, text);
    EXPECT_STREQ(text, "6.1.2.3");
}

// The name comes from the process-wide record, so this relies on the first test having reset it.
TEST(ProductInfo, PrintVersionUsesTheProductName) {
    ::testing::internal::CaptureStdout();
    ROUTERParameterManager_printVersion();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "QEL Routing Service " QEL_VERSION_TEXT "\n");
}

} // namespace
