// A Fast DDS reader of the deployed application (types from fastddsgen), DeploymentPeer's "view"
// with the same arguments and output:
//   DeploymentFastPeer view <domain> <topic> <instances> <least>: a reliable keep-all
//     transient-local reader prints "matched" once a writer matched it, takes what comes and,
//     once it took at least <least> samples and none came for two seconds (or at SIGINT or
//     SIGTERM, or after 90 s), prints what it saw (deploymentView_print) and exits 0.
// The participant takes the loopback-only profile, or the program does not start.
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "DeploymentTypes.h"
#include "DeploymentTypesPubSubTypes.h"
#include "FastLoopbackParticipant.hpp"

extern "C" {
#include "DeploymentValues.h"
}

using namespace eprosima::fastdds::dds;

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

void fill(deploy::Gauge &s, int k, int v) {
    const DeploymentValues e = deploymentValues(k, v);
    s.id(e.id);
    s.site(e.site);
    s.value(e.value);
    s.level(e.level);
    s.note(e.note);
    s.marks().assign(e.marks, e.marks + e.markCount);
}

char letterOf(InstanceStateKind state) {
    return state == ALIVE_INSTANCE_STATE                ? 'A'
           : state == NOT_ALIVE_DISPOSED_INSTANCE_STATE ? 'D'
                                                        : 'U';
}

int view(DomainParticipant *pp, const char *topicName, int instances, int least) {
    TypeSupport type(new deploy::GaugePubSubType());
    if (type.register_type(pp) != ReturnCode_t::RETCODE_OK)
        return 2;
    Topic *topic = pp->create_topic(topicName, type.get_type_name(), TOPIC_QOS_DEFAULT);
    Subscriber *sub = topic != nullptr ? pp->create_subscriber(SUBSCRIBER_QOS_DEFAULT) : nullptr;
    DataReaderQos q = DATAREADER_QOS_DEFAULT;
    q.reliability().kind = RELIABLE_RELIABILITY_QOS;
    q.durability().kind = TRANSIENT_LOCAL_DURABILITY_QOS;
    q.history().kind = KEEP_ALL_HISTORY_QOS;
    // Fast DDS keeps 10 instances by default.
    q.resource_limits().max_instances = instances;
    q.resource_limits().max_samples_per_instance = 1000;
    q.resource_limits().max_samples = instances * 1000;
    DataReader *rd = sub != nullptr ? sub->create_datareader(topic, q) : nullptr;
    if (rd == nullptr)
        return 2;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    SubscriptionMatchedStatus st;
    while (rd->get_subscription_matched_status(st) == ReturnCode_t::RETCODE_OK &&
           st.current_count == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (st.current_count == 0) {
        std::printf("no writer matched\n");
        return 3;
    }
    std::printf("matched\n");
    std::fflush(stdout);
    // The key hash of each instance names the instance of a sample without data.
    std::vector<InstanceHandle_t> handles(static_cast<size_t>(instances));
    for (int k = 0; k < instances; ++k) {
        deploy::Gauge s;
        fill(s, k, 0);
        type->getKey(&s, &handles[static_cast<size_t>(k)], false);
    }
    static DeploymentView seen;
    deploymentView_init(&seen, instances);
    // Ends only when a take found nothing, so that what arrived before a stop is counted.
    auto quietSince = std::chrono::steady_clock::now();
    for (;;) {
        deploy::Gauge s;
        SampleInfo info;
        if (rd->take_next_sample(&s, &info) != ReturnCode_t::RETCODE_OK) {
            const auto now = std::chrono::steady_clock::now();
            if (stopRequested || now >= end ||
                (seen.samples >= least && now - quietSince >= std::chrono::seconds(2)))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        quietSince = std::chrono::steady_clock::now();
        int k = -1;
        for (int i = 0; i < instances; ++i)
            if (handles[static_cast<size_t>(i)] == info.instance_handle)
                k = i;
        deploy::Gauge written;
        fill(written, k, s.value());
        deploymentView_note(&seen, k, letterOf(info.instance_state), info.valid_data, s.value(),
                            written == s);
    }
    deploymentView_print(&seen);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 6 || std::string(argv[1]) != "view" || std::atoi(argv[4]) < 1 ||
        std::atoi(argv[4]) > DEPLOYMENT_MAX_INSTANCES) {
        std::fprintf(stderr,
                     "usage: DeploymentFastPeer view <domain> <topic> <instances> <least>\n");
        return 64;
    }
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    DomainParticipant *pp = fastLoopbackParticipant(std::atoi(argv[2]));
    if (pp == nullptr)
        return 2;
    const int rc = view(pp, argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    pp->delete_contained_entities();
    DomainParticipantFactory::get_instance()->delete_participant(pp);
    return rc;
}
