// Generated type support against idlc-generated Cyclone code, byte for byte, both ways.

#include "CycloneStream.hpp"

extern "C" {
#include "idlc/AgreeService.h"
#include "idlc/ServiceAdmin.h"
}

#include "qel/service/AgreeService.hpp"
#include "qel/service/ServiceAdmin.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using qel::testing::Bytes;
using qel::testing::CycloneType;
namespace Mon = QEL::Service::Monitoring;

// Each value is encoded with the generated to_cdr, read by Cyclone through the idlc descriptor of
// the same type and written out again. The two payloads must be equal, and the generated from_cdr
// must turn Cyclone's bytes back into the starting value. The helpers at the top build the values,
// typedCase hides the type of each behind two closures, and cases gathers them into the list that
// the single test walks.
Mon::StatisticVariable variable(float mean) {
    return Mon::StatisticVariable(Mon::StatisticMetrics(1000, -1, mean, mean - 1, mean + 1, 0.5f));
}

QelTest::CommonHolder holder(bool withOptionals) {
    QelTest::CommonHolder h;
    h.builtin_topic_key().value() = {1, 2, 3, 0xFFFFFFFFu};
    h.statistic_metrics(Mon::StatisticMetrics(5000, 42, 1.5f, 0.25f, 3.0f, 0.75f));
    h.statistic_variable(variable(7.0f));
    h.count_status(Mon::CountStatus(10, 3, 5));
    h.process_config(Mon::ProcessConfig(12345678901ull));
    h.process_periodic().uptime_sec(77);
    h.thread_periodic().id(99);
    h.host_periodic().uptime_sec(-1);
    h.host_config(Mon::HostConfig("host-a", 7, 1 << 20, 2 << 20, "x64Linux"));
    h.entity_config(Mon::EntityConfig("/routing_services/rs", "<routing_service name=\"rs\"/>"));
    h.entity_event(Mon::EntityEvent(QEL::Service::EntityStateKind::RUNNING));
    h.distribution_topic_kind(Mon::DistributionTopicKind::PERIODIC);
    h.resource_kind(Mon::ResourceKind::ROUTING_OUTPUT);
    // Thread 1 goes without its optional member and thread 2 has one, so a single sequence carries
    // both shapes of element.
    if (withOptionals) {
        h.process_periodic().cpu_usage_percentage(variable(12.5f));
        h.process_periodic().total_memory_kb(variable(4096.0f));
        h.thread_periodic().cpu_usage_percentage(variable(3.0f));
        h.thread_pool_periodic().threads(
            std::vector<Mon::ThreadPeriodic>{Mon::ThreadPeriodic(1, std::nullopt),
                                             Mon::ThreadPeriodic(2, variable(1.0f))});
        h.host_periodic().free_swap_memory_kb(variable(8.0f));
        h.network_performance().latency_millisec(variable(0.5f));
    } else {
        // The sequence is set but has no elements, which is encoded differently from leaving
        // threads unset; this case therefore covers a zero length as well.
        h.thread_pool_periodic().threads(std::vector<Mon::ThreadPeriodic>{});
    }
    return h;
}

QEL::Service::Admin::CommandRequest request(bool named) {
    // With named false the application name is absent rather than empty. The octets include 0 and
    // 0xFF, so handling them as text would show.
    QEL::Service::Admin::CommandRequest r(
        0, named ? std::optional<std::string>("RoutingService1") : std::nullopt,
        QEL::Service::Admin::CommandActionKind::UPDATE_ACTION, "/routing_services/rs/state",
        "<state>disabled</state>", std::vector<uint8_t>{0, 1, 2, 0xFF});
    return r;
}

// The value's type is hidden in the closures so that one vector can hold all cases. Nothing ties
// desc to that type at compile time: the caller must pass the descriptor of the same type.
struct Case {
    std::string name;
    const dds_topic_descriptor_t *desc;
    std::function<Bytes()> ours;                 // our bytes of a value
    std::function<bool(const Bytes &)> sameValue; // decodes bytes with our support, compares
};

// to_cdr is found by argument-dependent lookup for every type; the helper above names one.
template <class T> Case typedCase(std::string name, const dds_topic_descriptor_t *desc, T value) {
    // Both closures hold their own copy of value, so they stay usable after typedCase has returned
    // and the case has been copied into the vector.
    return {std::move(name), desc, [value] { return to_cdr(value); },
            [value](const Bytes &bytes) {
                T decoded;
                from_cdr(decoded, bytes);
                return decoded == value;
            }};
}

std::vector<Case> cases() {
    using namespace QEL::Service;
    Mon::ResourceGuid guid;
    // The bytes run 0, 17, 34 and reach 255 at index 15, so they differ from each other and a
    // swapped or shifted byte changes the result.
    for (size_t i = 0; i < guid.value().size(); ++i)
        guid.value()[i] = static_cast<uint8_t>(i * 17);
    return {
        typedCase("CommandRequest named", &QEL_Service_Admin_CommandRequest_desc, request(true)),
        typedCase("CommandRequest for all", &QEL_Service_Admin_CommandRequest_desc, request(false)),
        typedCase("CommandRequest default", &QEL_Service_Admin_CommandRequest_desc,
                  Admin::CommandRequest()),
        typedCase("CommandReply", &QEL_Service_Admin_CommandReply_desc,
                  Admin::CommandReply(Admin::CommandReplyRetcode::ERROR_RETCODE, 0,
                                      "entity not found", std::vector<uint8_t>(37, 0xAB))),
        typedCase("EntityState", &QEL_Service_EntityState_desc,
                  EntityState(EntityStateKind::PAUSED)),
        typedCase("ResourceGuid", &QEL_Service_Monitoring_ResourceGuid_desc, guid),
        typedCase("KeyedResource", &QEL_Service_Monitoring_KeyedResource_desc,
                  Mon::KeyedResource(guid, Mon::ResourceGuid())),
        typedCase("nested types, optionals present", &QelTest_CommonHolder_desc, holder(true)),
        typedCase("nested types, optionals absent", &QelTest_CommonHolder_desc, holder(false)),
    };
}

TEST(IdlcAgreement, GeneratedBytesEqualIdlcBytesBothWays) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        CycloneType cyclone(c.desc);
        Bytes ours = c.ours();
        // The header bytes are indexed and skipped below, which needs at least four of them.
        ASSERT_GE(ours.size(), 4u);
        EXPECT_TRUE(ours[0] == 0 && ours[1] >= 0x06) << "XCDR2 encapsulation expected";
        // The last two bits of the encapsulation options count the padding after the payload.
        Bytes payload(ours.begin() + 4, ours.end() - (ours[3] & 3));
        // The sample belongs to cyclone and goes back through its free; theirs is a separate
        // buffer and outlives it.
        void *sample = cyclone.read(payload, 2, false);
        ASSERT_NE(sample, nullptr) << "idlc code refused our bytes";
        Bytes theirs = cyclone.write(sample, 2, false);
        cyclone.free(sample);
        EXPECT_EQ(theirs, payload);
        Bytes framed(ours.begin(), ours.begin() + 4);
        // Cyclone's payload has no padding behind it, so the count must be zero. If a count of 2
        // were kept, the last two payload bytes would pass for padding.
        framed[3] = 0;
        framed.insert(framed.end(), theirs.begin(), theirs.end());
        EXPECT_TRUE(c.sameValue(framed)) << "our decoder disagrees with idlc's bytes";
    }
}

} // namespace
