/*
 * Tests the life of a service property record: initialize, copy and finalize. The copy has to be
 * deep, so the tests change or release the source afterwards and then read the target. Where a
 * source borrows literals or local arrays, the test detaches them before the record is finalized.
 */
#include "qel/routing/Property.h"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The two creators exist for their addresses, which the copy has to carry over; no test here calls
// them.
void *createTransportA() {
    return nullptr;
}
void *createTransportB() {
    return nullptr;
}

// An initialized record finalized at the end of the test.
struct Record {
    QEL_RoutingServiceProperty property{};
    Record() { QEL_RoutingServiceProperty_initialize(&property); }
    ~Record() { QEL_RoutingServiceProperty_finalize(&property); }
};

TEST(PropertyRecord, InitializeGivesTheDefaults) {
    Record r;
    EXPECT_TRUE(r.property.enforce_xsd_validation);
    EXPECT_EQ(r.property.service_verbosity, 3);
    EXPECT_EQ(r.property.dds_verbosity, 3);
    EXPECT_EQ(r.property.registered_transports_count, 0);
    EXPECT_EQ(r.property.user_environment.count, 0);
    EXPECT_TRUE(r.property.user_environment.string_values);
    // A comparison of raw bytes covers pointer fields too, so initialize may not allocate anything
    // that the default lacks.
    EXPECT_EQ(std::memcmp(&r.property, &QEL_ROUTING_SERVICE_PROPERTY_DEFAULT, sizeof(r.property)),
              0);
    EXPECT_FALSE(QEL_RoutingServiceProperty_initialize(nullptr));
}

TEST(PropertyRecord, ApplicationNameDefaultsToServiceName) {
    Record source;
    Record target;
    source.property.service_name = const_cast<char *>("Router1");
    ASSERT_NE(QEL_RoutingServiceProperty_copy(&target.property, &source.property), nullptr);
    // Takes the literal back before the destructor finalizes the record, which must not meet a
    // string it doesn't own.
    source.property.service_name = nullptr;
    EXPECT_STREQ(target.property.application_name, "Router1");

    Record empty;
    Record target2;
    // With neither name set there is nothing to fall back on, and both stay null.
    ASSERT_NE(QEL_RoutingServiceProperty_copy(&target2.property, &empty.property), nullptr);
    EXPECT_EQ(target2.property.service_name, nullptr);
    EXPECT_EQ(target2.property.application_name, nullptr);
}

TEST(PropertyRecord, CopyOwnsItsConfigurationStrings) {
    std::string first = "<dds/>";
    std::string second = "<dds><x/></dds>";
    const char *strings[] = {first.c_str(), second.c_str()};
    Record source;
    source.property.cfg_strings = strings;
    source.property.cfg_strings_count = 2;

    Record target;
    ASSERT_NE(QEL_RoutingServiceProperty_copy(&target.property, &source.property), nullptr);
    // The source only borrowed this local array, so it lets go of it before being finalized.
    source.property.cfg_strings = nullptr;
    source.property.cfg_strings_count = 0;
    // Overwrites the text that strings[0] pointed to. Had the copy kept the pointer, the
    // comparison with "<dds/>" below would fail.
    first.assign("released by the host");

    ASSERT_EQ(target.property.cfg_strings_count, 2);
    EXPECT_NE(target.property.cfg_strings, strings);
    EXPECT_STREQ(target.property.cfg_strings[0], "<dds/>");
    EXPECT_STREQ(target.property.cfg_strings[1], "<dds><x/></dds>");
}

TEST(PropertyRecord, TransportsAreCopiedIntoAFreshList) {
    Record source;
    const char *aliases[] = {"udp_a", "udp_b", "shm"};
    for (int i = 0; i < 3; ++i) {
        // These aliases are allocated on the heap and freed by the test itself at the end.
        source.property.registered_transports[i].alias = strdup(aliases[i]);
        // The creators go A, B, A, so an entry copied to the wrong place next to its neighbour
        // shows up.
        source.property.registered_transports[i].create_function =
            i == 1 ? createTransportB : createTransportA;
    }
    source.property.registered_transports_count = 3;

    Record target;
    ASSERT_NE(QEL_RoutingServiceProperty_copy(&target.property, &source.property), nullptr);
    // A second copy into the same target must not append to what the first left there.
    ASSERT_NE(QEL_RoutingServiceProperty_copy(&target.property, &source.property), nullptr);
    // Two copies of three transports must give 3, not 6.
    ASSERT_EQ(target.property.registered_transports_count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(target.property.registered_transports[i].alias, aliases[i]);
        EXPECT_NE(target.property.registered_transports[i].alias,
                  source.property.registered_transports[i].alias);
        EXPECT_EQ(target.property.registered_transports[i].create_function,
                  source.property.registered_transports[i].create_function);
    }
    for (int i = 0; i < 3; ++i) {
        free(source.property.registered_transports[i].alias);
        source.property.registered_transports[i].alias = nullptr;
    }
    // The aliases are freed and nulled above; with the count at zero as well, finalize finds no
    // transports left to release.
    source.property.registered_transports_count = 0;
}

TEST(PropertyRecord, CopyRefusesTransportCountsOutsideTheArray) {
    qel::testing::LogCapture log;
    // One count lies below the accepted range and one above it. Either must be refused before any
    // transport is copied, which the target's count of 0 confirms.
    for (int count : {-1, 9}) {
        Record source;
        Record target;
        source.property.registered_transports_count = count;
        EXPECT_EQ(QEL_RoutingServiceProperty_copy(&target.property, &source.property), nullptr);
        // Must come before the end of the round, where the destructor would finalize the record
        // with a count that doesn't fit the array.
        source.property.registered_transports_count = 0;
        EXPECT_EQ(target.property.registered_transports_count, 0);
    }
    EXPECT_TRUE(log.contains("registered_transports_count"));
}

TEST(PropertyRecord, CopiesScalarsAndEnvironmentAndFinalizesTwice) {
    Record source;
    source.property.domain_id_base = 7;
    source.property.enable_monitoring = DDS_BOOLEAN_TRUE;
    source.property.monitoring_domain_id = 12;
    // A negative verbosity is carried over as it is, neither clamped nor replaced by the default
    // of 3.
    source.property.service_verbosity = -1;
    ASSERT_TRUE(QEL_RoutingServiceProperties_add(&source.property.user_environment, "V", "x"));

    // A bare record instead of the wrapper, since the test finalizes it by hand. The second call
    // shows that finalize leaves the record in a state that can be finalized again; null is
    // accepted too.
    QEL_RoutingServiceProperty target;
    QEL_RoutingServiceProperty_initialize(&target);
    ASSERT_NE(QEL_RoutingServiceProperty_copy(&target, &source.property), nullptr);
    EXPECT_EQ(target.domain_id_base, 7);
    EXPECT_TRUE(target.enable_monitoring);
    EXPECT_EQ(target.monitoring_domain_id, 12);
    EXPECT_EQ(target.service_verbosity, -1);
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property(&target.user_environment, "V"), "x");
    QEL_RoutingServiceProperty_finalize(&target);
    QEL_RoutingServiceProperty_finalize(&target);
    QEL_RoutingServiceProperty_finalize(nullptr);
    EXPECT_EQ(QEL_RoutingServiceProperty_copy(nullptr, &source.property), nullptr);
}

} // namespace
