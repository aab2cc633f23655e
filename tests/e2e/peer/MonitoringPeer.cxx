/* A monitoring tool in a process of its own, typed by the generated routing monitoring types:
 *   MonitoringPeer <domain>
 * reads the three monitoring topics on <domain> (reliable, TRANSIENT_LOCAL, so a late start
 * still gets the last sample of every instance) and prints one line per sample, until SIGINT,
 * SIGTERM or 300 s:
 *   config <kind> <guid> owner=<guid> id=<resource id> [stream=<name>] [auto_route=<guid>]
 *     [app=<name> pid=<id> host_memory=<kB>]
 *   event <kind> <guid> state=<n> [participants=<keyed connections>] [endpoint=<0|1>]
 *   periodic <kind> <guid> [<variable>=<mean>/<count> ...] [threads=<n> thread_cpu=<n>]
 *     [process_uptime=<s> host_uptime=<s>]
 *   dispose <config|event|periodic> <guid>
 * <kind> is the resource kind number, <guid> the 16 octets in hex; a <variable> is printed only
 * when present, thread_cpu counts the pool threads whose CPU usage is present. */
#include "MonitoringEventState.hpp"
#include "RoutingServiceMonitoring.h"
#include "dds/DataReader.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace {

// A signal handler may portably write only an object of this type (or a lock-free atomic), and
// volatile makes the loop in main reread it on every pass.
volatile std::sig_atomic_t stopRequested = 0;

// Sets the flag and nothing more, because printing or deleting DDS entities is not allowed inside
// a signal handler; main does that work once its loop sees the flag.
void requestStop(int /*signalNumber*/) {
    stopRequested = 1;
}

// Writes two digits per octet, high half first, with no separators, so octet 0xa7 becomes "a7" and
// the GUID stays one space-free word in the output line.
std::string hex(const QEL_Service_Monitoring_ResourceGuid &guid) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (DDS_Octet octet : guid.value) {
        text += digits[octet >> 4];
        text += digits[octet & 0xf];
    }
    return text;
}

// The result carries its own leading space, so callers can join fields without separators and an
// absent (null) variable leaves no gap. A mean of 12.5 over 4 counts under the name "latency"
// gives " latency=12.5/4". %g keeps six significant digits, so 1234567 prints as 1.23457e+06.
std::string variable(const char *name, const QEL_Service_Monitoring_StatisticVariable *v) {
    if (v == nullptr) {
        return "";
    }
    char text[128];
    std::snprintf(text, sizeof(text), " %s=%g/%lld", name, v->publication_period_metrics.mean,
                  static_cast<long long>(v->publication_period_metrics.count));
    return text;
}

// The five sums of domain routes, sessions, auto routes and routes.
template <typename Periodic> std::string routeVariables(const Periodic &p) {
    // The periodic types are unrelated generated structs, so this relies only on the five member
    // names; a type lacking one of them fails to compile.
    return variable("in_samples", p.in_samples_per_sec) + variable("in_bytes", p.in_bytes_per_sec) +
           variable("out_samples", p.out_samples_per_sec) +
           variable("out_bytes", p.out_bytes_per_sec) + variable("latency", p.latency_millisec);
}

std::string portVariables(const QEL_RoutingService_Monitoring_StreamPortPeriodic &p) {
    return variable("samples", p.samples_per_sec) + variable("bytes", p.bytes_per_sec);
}

// One of three overloads that TopicPrinter::print picks by sample type. Each returns text that is
// either empty or starts with a space, ready to follow the GUID. The discriminator _d says which
// member of _u is active, so it has to be tested before that member is read.
std::string describe(const QEL_RoutingService_Monitoring_Config &sample) {
    const QEL_RoutingService_Monitoring_ConfigUnion &u = sample.value;
    std::string text = " owner=" + hex(sample.parent.owner_guid);
    switch (u._d) {
    case QEL_Service_Monitoring_ROUTING_SERVICE: {
        const QEL_RoutingService_Monitoring_ServiceConfig &c = u._u.routing_service;
        // One operand has to be a std::string, since two character pointers cannot be added. Both
        // C strings must be non-null here.
        text += " id=" + std::string(c.parent.resource_id) + " app=" + c.application_name;
        // Optional members are pointers that are null when absent; the field is then left out
        // instead of being printed as a misleading zero.
        if (c.process != nullptr) {
            text += " pid=" + std::to_string(c.process->id);
        }
        if (c.host != nullptr) {
            text += " host_memory=" + std::to_string(c.host->total_memory_kb);
        }
        return text;
    }
    case QEL_Service_Monitoring_ROUTING_DOMAIN_ROUTE:
        return text + " id=" + u._u.routing_domain_route.parent.resource_id;
    case QEL_Service_Monitoring_ROUTING_SESSION:
        return text + " id=" + u._u.routing_session.parent.resource_id;
    case QEL_Service_Monitoring_ROUTING_AUTO_ROUTE:
        return text + " id=" + u._u.routing_auto_route.parent.resource_id;
    case QEL_Service_Monitoring_ROUTING_ROUTE: {
        const QEL_RoutingService_Monitoring_RouteConfig &c = u._u.routing_route;
        text += std::string(" id=") + c.parent.resource_id;
        return c.auto_route_guid == nullptr ? text
                                            : text + " auto_route=" + hex(*c.auto_route_guid);
    }
    case QEL_Service_Monitoring_ROUTING_INPUT:
    case QEL_Service_Monitoring_ROUTING_OUTPUT: {
        // Input and output are different union members whose parent has the same type, so both can
        // share the code below. Both branches are lvalues of that type, so the reference binds to
        // the active member without copying it.
        const QEL_RoutingService_Monitoring_StreamPortConfig &c =
            u._d == QEL_Service_Monitoring_ROUTING_INPUT ? u._u.routing_input.parent
                                                         : u._u.routing_output.parent;
        return text + " id=" + c.parent.resource_id + " stream=" + c.stream_name;
    }
    // A kind without a case still yields its owner, and print adds the kind number, so the sample
    // is not lost from the output.
    default:
        return text;
    }
}

std::string describe(const QEL_RoutingService_Monitoring_Event &sample) {
    const QEL_RoutingService_Monitoring_EventUnion &u = sample.value;
    std::string text = " state=" + std::to_string(qel::testing::eventState(u));
    if (u._d == QEL_Service_Monitoring_ROUTING_DOMAIN_ROUTE) {
        const QEL_RoutingService_Monitoring_ConnectionEventInfoSeq *connections =
            u._u.routing_domain_route.connections;
        int keyed = 0;
        // An absent sequence counts as empty, so the loop below never touches the null pointer and
        // the line still says participants=0.
        const DDS_Long length =
            connections == nullptr
                ? 0
                : QEL_RoutingService_Monitoring_ConnectionEventInfoSeq_get_length(connections);
        for (DDS_Long i = 0; i < length; ++i) {
            // The comparison adds 1 for a connection with a participant key and 0 for one without:
            // two connections of which one has a key give participants=1.
            keyed +=
                QEL_RoutingService_Monitoring_ConnectionEventInfoSeq_get_reference(connections, i)
                    ->participant_key != nullptr;
        }
        text += " participants=" + std::to_string(keyed);
    } else if (u._d == QEL_Service_Monitoring_ROUTING_INPUT ||
               u._d == QEL_Service_Monitoring_ROUTING_OUTPUT) {
        const QEL_Service_BuiltinTopicKey *key = u._d == QEL_Service_Monitoring_ROUTING_INPUT
                                                     ? u._u.routing_input.parent.endpoint_key
                                                     : u._u.routing_output.parent.endpoint_key;
        // The OR is nonzero as soon as one of the four words is, so 0, 0, 5, 0 gives endpoint=1.
        // The null test has to come first, because && then skips the reads through key.
        const bool keyed =
            key != nullptr && (key->value[0] | key->value[1] | key->value[2] | key->value[3]) != 0;
        text += std::string(" endpoint=") + (keyed ? "1" : "0");
    }
    return text;
}

std::string describe(const QEL_RoutingService_Monitoring_Periodic &sample) {
    const QEL_RoutingService_Monitoring_PeriodicUnion &u = sample.value;
    switch (u._d) {
    case QEL_Service_Monitoring_ROUTING_SERVICE: {
        const QEL_RoutingService_Monitoring_ServicePeriodic &p = u._u.routing_service;
        std::string text;
        // The uptime is a plain member, so it is printed whenever the process part is there, even
        // if both variables in it are absent.
        if (p.process != nullptr) {
            text += variable("process_cpu", p.process->cpu_usage_percentage) +
                    variable("process_memory", p.process->physical_memory_kb) +
                    " process_uptime=" + std::to_string(p.process->uptime_sec);
        }
        if (p.host != nullptr) {
            text += variable("host_cpu", p.host->cpu_usage_percentage) +
                    variable("host_free_memory", p.host->free_memory_kb) +
                    " host_uptime=" + std::to_string(p.host->uptime_sec);
        }
        return text;
    }
    case QEL_Service_Monitoring_ROUTING_DOMAIN_ROUTE:
        return routeVariables(u._u.routing_domain_route);
    case QEL_Service_Monitoring_ROUTING_SESSION: {
        const QEL_RoutingService_Monitoring_SessionPeriodic &p = u._u.routing_session;
        std::string text = routeVariables(p);
        // Both the pool and its thread sequence are optional, so each pointer is checked before
        // the next step.
        const QEL_Service_Monitoring_ThreadPeriodicSeq *threads =
            p.thread_pool == nullptr ? nullptr : p.thread_pool->threads;
        const DDS_Long length =
            threads == nullptr ? 0 : QEL_Service_Monitoring_ThreadPeriodicSeq_get_length(threads);
        // Four threads of which three report CPU usage give " threads=4 thread_cpu=3". Without a
        // pool both numbers are printed as 0, not omitted.
        int withCpu = 0;
        for (DDS_Long i = 0; i < length; ++i) {
            withCpu += QEL_Service_Monitoring_ThreadPeriodicSeq_get_reference(threads, i)
                           ->cpu_usage_percentage != nullptr;
        }
        return text + " threads=" + std::to_string(length) +
               " thread_cpu=" + std::to_string(withCpu);
    }
    case QEL_Service_Monitoring_ROUTING_AUTO_ROUTE:
        // route_count is a plain member, so it appears even when all five variables are absent.
        return routeVariables(u._u.routing_auto_route) +
               " route_count=" + std::to_string(u._u.routing_auto_route.route_count);
    case QEL_Service_Monitoring_ROUTING_ROUTE:
        return routeVariables(u._u.routing_route);
    case QEL_Service_Monitoring_ROUTING_INPUT:
        return portVariables(u._u.routing_input.parent);
    case QEL_Service_Monitoring_ROUTING_OUTPUT:
        return portVariables(u._u.routing_output.parent);
    default:
        return "";
    }
}

// A reliable, TRANSIENT_LOCAL, keep-all reader of one monitoring topic that prints what it takes.
template <typename Sample> class TopicPrinter {
public:
    // The generated C functions have a different name for each type, so the template cannot derive
    // them from Sample; this table supplies them along with the names used on the wire and in the
    // output.
    struct Ops {
        const char *label;
        const char *topicName;
        const char *typeName;
        const DDS_TypeCode *(*typeCode)(void);
        DDS_ReturnCode_t (*deserialize)(Sample *, const char *, DDS_UnsignedLong);
        DDS_Boolean (*initialize)(Sample *);
        void (*finalize)(Sample *);
    };

    // The type is registered before the topic is created, because the topic refers to it by name.
    // A failed topic or reader leaves reader_ null, which ok() reports. There is no destructor:
    // the topic and the reader belong to the participant, and main deletes them through it.
    TopicPrinter(DDS_DomainParticipant *participant, DDS_Subscriber *subscriber, const Ops &ops)
        : ops_(ops) {
        DDS_DomainParticipant_register_type_code(participant, ops.typeName, ops.typeCode());
        DDS_Topic *topic = DDS_DomainParticipant_create_topic(
            participant, ops.topicName, ops.typeName, DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
        DDS_DataReaderQos qos;
        // Initialization gives every policy a valid value before three of them are changed, and
        // the matching finalize below releases whatever the structure holds.
        DDS_DataReaderQos_initialize(&qos);
        qos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        qos.durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
        // With keep-last history, a newer sample of an instance could replace an older one between
        // two polls, and its line would be missing.
        qos.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        reader_ = topic == nullptr
                      ? nullptr
                      : DDS_Subscriber_create_datareader(
                            subscriber, DDS_Topic_as_topicdescription(topic), &qos, nullptr, 0);
        DDS_DataReaderQos_finalize(&qos);
    }
    bool ok() const { return reader_ != nullptr; }

    // Requires ok(), since reader_ is used unchecked. Samples arrive as serialized bytes on loan,
    // which print decodes one at a time.
    void printTaken() {
        DDS_SerializedSample *samples = nullptr;
        DDS_Long count = 0;
        DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        if (DDS_DataReader_read_or_take_serialized(
                reader_, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK) {
            // Having no data also ends up here, which is the ordinary outcome of a poll; no loan
            // is held then.
            return;
        }
        for (DDS_Long i = 0; i < count; ++i) {
            const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
            // The explicit length keeps zero bytes inside the hash. The handle serves as map key
            // because a dispose notice without valid data brings no decoded sample to read the
            // GUID from.
            const std::string handle(reinterpret_cast<const char *>(&info->instance_handle.keyHash),
                                     sizeof(info->instance_handle.keyHash));
            // Data is printed before the dispose check, because the instance state is that at the
            // time of the take: a sample with valid data may already belong to a disposed
            // instance. Its line then comes first, and print has stored the GUID the dispose line
            // needs.
            if (info->valid_data) {
                print(handle, samples[i]);
            }
            if (info->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE &&
                guids_.count(handle) != 0) {
                std::printf("dispose %s %s\n", ops_.label, guids_[handle].c_str());
                // Forgetting the handle keeps a following dispose notice without data from
                // printing the line twice; a later sample of the instance enters it again.
                guids_.erase(handle);
            }
        }
        // The buffers in samples and the entries of infos are on loan, so they must not be used
        // after this call.
        DDS_DataReader_return_loan_serialized(reader_, samples, &infos);
        // Output to a pipe is fully buffered, so without the flush a process reading it would see
        // the lines late.
        std::fflush(stdout);
    }

private:
    // Initialize, deserialize and finalize must stay in this order, and finalize runs on the
    // failure path too, so that memory attached to the sample is released. A sample that cannot be
    // decoded leaves guids_ as it was.
    void print(const std::string &handle, const DDS_SerializedSample &serialized) {
        Sample sample;
        ops_.initialize(&sample);
        if (ops_.deserialize(&sample, reinterpret_cast<const char *>(serialized.buffer),
                             serialized.length) == DDS_RETCODE_OK) {
            const std::string guid = hex(sample.parent.object_guid);
            guids_[handle] = guid;
            std::printf("%s %d %s%s\n", ops_.label, static_cast<int>(sample.value._d), guid.c_str(),
                        describe(sample).c_str());
        } else {
            std::printf("undecodable %s sample\n", ops_.label);
        }
        ops_.finalize(&sample);
    }

    Ops ops_;
    DDS_DataReader *reader_ = nullptr;
    std::map<std::string, std::string> guids_; // instance handle -> object GUID
};

// The initializers are positional and must follow the member order of Ops; the first three are all
// strings, so the compiler would not notice a swap among them.
const TopicPrinter<QEL_RoutingService_Monitoring_Config>::Ops kConfig = {
    "config",
    "qel/service/monitoring/config",
    "QEL::Service::Monitoring::Config",
    QEL_RoutingService_Monitoring_Config_get_typecode,
    QEL_RoutingService_Monitoring_ConfigPlugin_deserialize_from_cdr_buffer,
    QEL_RoutingService_Monitoring_Config_initialize,
    QEL_RoutingService_Monitoring_Config_finalize};
const TopicPrinter<QEL_RoutingService_Monitoring_Event>::Ops kEvent = {
    "event",
    "qel/service/monitoring/event",
    "QEL::Service::Monitoring::Event",
    QEL_RoutingService_Monitoring_Event_get_typecode,
    QEL_RoutingService_Monitoring_EventPlugin_deserialize_from_cdr_buffer,
    QEL_RoutingService_Monitoring_Event_initialize,
    QEL_RoutingService_Monitoring_Event_finalize};
const TopicPrinter<QEL_RoutingService_Monitoring_Periodic>::Ops kPeriodic = {
    "periodic",
    "qel/service/monitoring/periodic",
    "QEL::Service::Monitoring::Periodic",
    QEL_RoutingService_Monitoring_Periodic_get_typecode,
    QEL_RoutingService_Monitoring_PeriodicPlugin_deserialize_from_cdr_buffer,
    QEL_RoutingService_Monitoring_Periodic_initialize,
    QEL_RoutingService_Monitoring_Periodic_finalize};

} // namespace

// Exit status 64 means wrong usage, 2 that a DDS entity could not be created, and 0 that the
// reading loop ran to its end, whether by signal or by timeout.
int main(int argc, char **argv) {
    if (argc != 2 || std::getenv("CYCLONEDDS_URI") == nullptr) {
        std::fprintf(stderr, "usage: MonitoringPeer <domain> (with CYCLONEDDS_URI set)\n");
        return 64;
    }
    // Installed before any DDS entity exists, so a signal during setup is remembered: the loop is
    // then skipped and the cleanup still runs.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    DDS_DomainParticipant *participant = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, std::atoi(argv[1]), DDS_PARTICIPANT_QOS_DEFAULT, nullptr,
        DDS_STATUS_MASK_NONE);
    if (participant == nullptr) {
        return 2;
    }
    DDS_Subscriber *subscriber = DDS_DomainParticipant_create_subscriber(
        participant, DDS_SUBSCRIBER_QOS_DEFAULT, nullptr, 0);
    int rc = 2;
    if (subscriber != nullptr) {
        TopicPrinter<QEL_RoutingService_Monitoring_Config> configs(participant, subscriber,
                                                                   kConfig);
        TopicPrinter<QEL_RoutingService_Monitoring_Event> events(participant, subscriber, kEvent);
        TopicPrinter<QEL_RoutingService_Monitoring_Periodic> periodics(participant, subscriber,
                                                                       kPeriodic);
        if (configs.ok() && events.ok() && periodics.ok()) {
            // Printed only once all three readers exist, so whoever started the process can wait
            // for this line.
            std::printf("reading\n");
            std::fflush(stdout);
            // The steady clock keeps the limit at 300 s even if the system time is changed
            // meanwhile.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
            while (!stopRequested && std::chrono::steady_clock::now() < end) {
                // Within one pass config lines precede event and periodic lines, but the topics
                // are independent, so an event can still be printed a pass before the config of
                // its resource.
                configs.printTaken();
                events.printTaken();
                periodics.printTaken();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            rc = 0;
        }
    }
    // A participant that still contains entities cannot be deleted, so its topics, readers and
    // subscriber go first.
    DDS_DomainParticipant_delete_contained_entities(participant);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
    return rc;
}
