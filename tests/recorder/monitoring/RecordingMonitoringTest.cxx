// A recording service with monitoring on, seen by a monitoring tool on loopback: the
// configuration, events and statistics of its service, session, topic groups and topics while
// publishers feed it.
#include "LogCapture.hpp"
#include "MonitoringSubscriber.hpp"
#include "TestDomain.hpp"
#include "log/ActivityContext.h"
#include "recorder/monitoring/ObservableService.hpp"
#include "recorder/service/Service.hpp"
#include "recorder/serviceLib/ApplicationProperty.hpp"
#include "recorder/sqlite/SQLiteStorageWriter.hpp"
// Its namespace qel::dds would hide ::dds from the headers above.
#include "DdsTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using qel::recording::ServiceProperty;
using qel::recording::service::ApplicationProperty;
using qel::recording::service::Service;
using namespace qel::recording::testing;
using QEL::Service::EntityStateKind;
using QEL::Service::Monitoring::ResourceGuid;

// Runs a real service inside the test process from an XML configuration written to a temporary
// directory, and watches it from a second domain through a MonitoringSubscriber. The fixture
// builds the service, publish() feeds it, and the fixture's queries turn the received samples into
// maps by resource path or into sums. Events and periodics are matched by object GUID, and the
// configuration samples supply the path that belongs to each GUID. Where a test uses the monitor,
// it creates it before the service and waits for started() before it compares. Resetting service_
// is the shutdown that the monitor then observes.
const std::string SERVICE = "/recording_services/rec1";
const std::string SESSION = SERVICE + "/sessions/S";
const std::string SQUARE_TOPIC = "<topic name=\"T\"><topic_name>Square</topic_name>"
                                 "<registered_type_name>ShapeType</registered_type_name></topic>";

// The union's discriminator picks the branch to read. Replay and converter services also arrive as
// RECORDING_SERVICE, with their own path prefix in the resource identifier. A kind not listed is
// read as a topic.
std::string resource_of(const Mon::Config &sample) {
    switch (sample.value()._d()) {
    case ResourceKind::RECORDING_SERVICE:
        return sample.value().recording_service().resource_id();
    case ResourceKind::RECORDING_SESSION:
        return sample.value().recording_session().resource_id();
    case ResourceKind::RECORDING_TOPIC_GROUP:
        return sample.value().recording_topic_group().resource_id();
    default:
        return sample.value().recording_topic().resource_id();
    }
}

// Chooses the branch as resource_of() does, so a new resource kind needs a case in both.
EntityStateKind state_of(const Mon::Event &sample) {
    switch (sample.value()._d()) {
    case ResourceKind::RECORDING_SERVICE:
        return sample.value().recording_service().state();
    case ResourceKind::RECORDING_SESSION:
        return sample.value().recording_session().state();
    case ResourceKind::RECORDING_TOPIC_GROUP:
        return sample.value().recording_topic_group().state();
    default:
        return sample.value().recording_topic().state();
    }
}

// The result points into the sample and lives no longer than it. It is null for a service, whose
// periodic sample is not read for network figures, so samples_published() may be asked only about
// sessions, topic groups and topics.
const QEL::Service::Monitoring::NetworkPerformance *performance_of(const Mon::Periodic &sample) {
    switch (sample.value()._d()) {
    case ResourceKind::RECORDING_SESSION:
        // The star opens the optional and the ampersand takes the address of its content, so the
        // figures must be present in the sample.
        return &*sample.value().recording_session().network_performance();
    case ResourceKind::RECORDING_TOPIC_GROUP:
        return &*sample.value().recording_topic_group().network_performance();
    case ResourceKind::RECORDING_TOPIC:
        return &*sample.value().recording_topic().network_performance();
    default:
        return nullptr;
    }
}

// Each test gets its own directory and two domains, one for the recorded data and one for
// monitoring, so neither kind of traffic shows up in the other.
class RecordingMonitoring : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array,
        // and dir_ is copied from it only afterwards.
        char pattern[] = "/tmp/recmon_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        data_domain_ = qel::testing::reserveDomainId();
        monitoring_domain_ = qel::testing::reserveDomainId();
    }
    void TearDown() override {
        // The service goes first because its database files lie in the directory removed next. It
        // may already be null here, which reset() accepts.
        service_.reset();
        std::filesystem::remove_all(dir_);
    }

    // `session` holds the session's topics and topic groups.
    void start(const std::string &session, bool start_service = true) {
        make("record", "recording_service",
             "<storage><sqlite><fileset><workspace_dir>" + dir_ +
                 "</workspace_dir></fileset></sqlite></storage>",
             session);
        // Without this step the service is constructed only, which lets a test reach its
        // observable before any start.
        if (start_service) {
            service_->start();
        }
    }

    // A service of that role named "rec1" with monitoring on, publishing every half second.
    // A converter has no monitoring settings: the command line turns its monitoring on, with
    // the default periods.
    void make(const std::string &role, const std::string &element, const std::string &storage,
              const std::string &session) {
        // Decided by the XML element, not by the role: the role is "convert" while the element is
        // "converter".
        const bool converter = element == "converter";
        const std::string file = dir_ + "/" + role + ".xml";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the service is made from it.
        std::ofstream(file)
            << "<dds><types><struct name=\"ShapeType\" extensibility=\"final\">"
               "<member name=\"color\" type=\"string\" stringMaxLength=\"32\" key=\"true\"/>"
               "<member name=\"x\" type=\"int32\"/><member name=\"y\" type=\"int32\"/>"
               "</struct></types><"
            << element << " name=\"rec1\">"
            << (converter ? std::string()
                          : "<monitoring><enabled>true</enabled><domain_id>" +
                                std::to_string(monitoring_domain_) +
                                "</domain_id><status_publication_period><sec>0</sec><nanosec>"
                                "500000000</nanosec></status_publication_period>"
                                "<statistics_sampling_period><sec>0</sec><nanosec>100000000"
                                "</nanosec></statistics_sampling_period></monitoring>")
            << storage << "<domain_participant name=\"P\"><domain_id>" << data_domain_
            << "</domain_id><register_type name=\"ShapeType\" type_ref=\"ShapeType\"/>"
               "</domain_participant><session name=\"S\" default_participant_ref=\"P\""
            << ">" << session << "</session></" << element << "></dds>";
        std::vector<std::string> words = {
            "qelrecordingservice", role, "-cfgFile", file, "-cfgName", "rec1"};
        if (converter) {
            words.insert(words.end(),
                         {"-remoteMonitoringDomainId", std::to_string(monitoring_domain_)});
        }
        // Holds pointers into the strings of words, so words must be complete before this loop and
        // stay unchanged until the arguments are parsed. A later insert could move the strings and
        // leave the pointers dangling.
        std::vector<const char *> argv;
        for (const std::string &word : words) {
            argv.push_back(word.c_str());
        }
        ServiceProperty property =
            ApplicationProperty(static_cast<int>(argv.size()), argv.data()).service_property();
        // Has to precede the construction below, which is handed the property.
        property.ignore_default_files(true);
        service_ = std::make_unique<Service>(property, nullptr);
    }

    // Records `count` samples of Square and returns the recording's directory.
    std::string record_squares(int count);

    std::map<std::string, Mon::Config> configs() {
        return monitor_->configs.last_by_resource(resource_of);
    }
    // The latest event of each resource whose configuration is known. An event that arrives ahead
    // of its configuration is left out for now but not lost, because take() returns the whole
    // history and a later call finds it again.
    std::map<std::string, Mon::Event> events() {
        std::map<std::string, Mon::Event> last;
        const auto config = configs();
        for (const auto &received : monitor_->events.take()) {
            for (const auto &[resource, sample] : config) {
                if (received.valid && sample.object_guid() == received.sample.object_guid()) {
                    last[resource] = received.sample;
                }
            }
        }
        return last;
    }
    // Text for failure messages: one line for each resource with its last state as a number.
    std::string dump() {
        std::string text;
        for (const auto &[resource, sample] : events()) {
            text += resource + "=" + std::to_string(static_cast<int>(state_of(sample))) + "\n";
        }
        return text;
    }
    // True once the last event of each named resource is STARTED or RUNNING. A resource with no
    // event yet counts as not started, so this can be polled from the beginning.
    bool started(const std::vector<std::string> &resources) {
        const auto last = events();
        for (const std::string &resource : resources) {
            const auto found = last.find(resource);
            // A route reports RUNNING once it has its input and output.
            if (found == last.end() || (state_of(found->second) != EntityStateKind::STARTED &&
                                        state_of(found->second) != EntityStateKind::RUNNING)) {
                return false;
            }
        }
        return true;
    }

    // The samples a resource's periodic statistics account for: each publication's mean rate
    // times the publication period.
    double samples_published(const ResourceGuid &guid) {
        // Added up afresh from the whole history on each call, so repeated calls do not count a
        // period twice.
        double total = 0;
        for (const auto &received : monitor_->periodics.take()) {
            if (!received.valid || received.sample.object_guid() != guid) {
                continue;
            }
            const auto &metrics =
                performance_of(received.sample)->samples_per_sec()->publication_period_metrics();
            // A period in which no rate was sampled has no meaningful mean and is skipped.
            if (metrics.count() > 0) {
                // A mean of 20 samples/s over a period of 500 ms adds 20 * 500 / 1000 = 10
                // samples. The sum is an estimate from rates, which is why the tests compare it
                // with a tolerance.
                total += metrics.mean() * static_cast<double>(metrics.period_ms()) / 1000.0;
            }
        }
        return total;
    }

    // Refers into the running service, so it must not be used after service_ is reset. Anything
    // needed from it later has to be copied out first.
    qel::recording::sqlite::SQLiteStorageWriter &writer() {
        return *service_->storage_adapter()->writer_factory().default_storage_writer();
    }
    // The service's events in arrival order.
    std::vector<Mon::ServiceEvent> service_events() {
        // The list is built from the full history and never shrinks, so a test can note its size
        // and wait for that size plus the events it expects.
        std::vector<Mon::ServiceEvent> found;
        for (const auto &received : monitor_->events.take()) {
            if (received.valid && received.sample.value()._d() == ResourceKind::RECORDING_SERVICE) {
                found.push_back(received.sample.value().recording_service());
            }
        }
        return found;
    }

    // Members are destroyed in reverse order: the service first, then the monitor, and this
    // capture last, so it is still there for whatever a service logs on its way down.
    qel::testing::LogCapture log_{0x03};
    std::string dir_;
    int data_domain_ = 0;
    int monitoring_domain_ = 0;
    std::unique_ptr<MonitoringSubscriber> monitor_;
    std::unique_ptr<Service> service_;
};

// A failing ASSERT in here ends only this function; the test that called it goes on and is marked
// as failed.
void publish(qel::dds::testing::Node &node, DDS_DataWriter *writer, int count) {
    for (int i = 0; i < count; ++i) {
        DDS_DynamicData *sample = node.sample("RED", i, 0);
        struct DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
        ASSERT_EQ(DDS_DataWriter_write_w_params_untyped_generalI(writer, sample, &params),
                  DDS_RETCODE_OK);
        DDS_DynamicData_delete(sample);
        // Spreads the samples out: 100 of them take at least one second and so fall into more than
        // one half-second publication period.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const DDS_Duration_t limit = {30, 0};
    // Returns once the matched reliable readers have acknowledged everything, or fails after 30
    // seconds. Without it the caller could look at the statistics, or end the service, with
    // samples still under way.
    ASSERT_EQ(DDS_DataWriter_wait_for_acknowledgments(writer, &limit), DDS_RETCODE_OK);
}

// Runs a whole recording from start to shutdown, so that a replay or a conversion has a database
// to open. It leaves its monitor behind; callers replace it to begin with an empty history.
std::string RecordingMonitoring::record_squares(int count) {
    monitor_ = std::make_unique<MonitoringSubscriber>(monitoring_domain_);
    qel::dds::testing::Node square(data_domain_, "Square");
    DDS_DataWriter *square_writer = square.writer();
    start(SQUARE_TOPIC);
    // EXPECT and not ASSERT, since an ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(wait_for([&] { return started({SESSION + "/topics/T"}); })) << log_.text();
    publish(square, square_writer, count);
    // Copied before the reset below, because the writer goes away with the service.
    const std::string recording = writer().current_db_directory().str();
    // The recorder has to be gone before another service opens its files.
    service_.reset();
    return recording;
}

TEST_F(RecordingMonitoring, ToolSeesTheTreeItsStatesThroughputAndDisposalAtShutdown) {
    monitor_ = std::make_unique<MonitoringSubscriber>(monitoring_domain_);
    qel::dds::testing::Node square(data_domain_, "Square");
    qel::dds::testing::Node circle(data_domain_, "Circle");
    // Both writers are obtained before the service starts. The group finds Circle through its
    // filter, as the configuration names no type or topic for it.
    DDS_DataWriter *square_writer = square.writer();
    DDS_DataWriter *circle_writer = circle.writer();
    start("<topic name=\"T\"><topic_name>Square</topic_name>"
          "<registered_type_name>ShapeType</registered_type_name></topic>"
          "<topic_group name=\"G\"><allow_topic_name_filter>Circle</allow_topic_name_filter>"
          "</topic_group>");
    const std::string topic = SESSION + "/topics/T";
    const std::string group = SESSION + "/topic_groups/G";
    // A topic made by a group is named after group and stream, and its path lies under the
    // session's topics, not below the group.
    const std::string made = SESSION + "/topics/G@Circle";
    ASSERT_TRUE(wait_for([&] {
        return started({SERVICE, SESSION, topic, group, made});
    })) << log_.text()
        << dump();

    // A local copy that the references below point into. Indexing with an unknown path would add
    // an empty entry and upset the size check further down; the wait above ensures that the five
    // paths used here exist.
    auto config = configs();
    const Mon::ServiceConfig &service = config[SERVICE].value().recording_service();
    EXPECT_EQ(service.application_name(), "rec1");
    EXPECT_NE(service.configuration().find("<recording_service"), std::string::npos);
    // The service runs inside the test process, so the process it reports is this one.
    EXPECT_EQ(service.process()->id(), static_cast<uint64_t>(getpid()));
    EXPECT_GT(service.host()->total_memory_kb(), 0);
    EXPECT_EQ(service.builtin_sqlite()->db_directory(), dir_);
    EXPECT_NE(service.application_guid(), ResourceGuid());
    // The owner chain: topics and groups -> session -> service -> none.
    EXPECT_EQ(config[SERVICE].owner_guid(), ResourceGuid());
    EXPECT_EQ(config[SESSION].owner_guid(), config[SERVICE].object_guid());
    for (const std::string &child : {topic, group, made}) {
        EXPECT_EQ(config[child].owner_guid(), config[SESSION].object_guid()) << child;
    }
    EXPECT_EQ(config[SESSION].value().recording_session().default_participant_name(), "P");
    const Mon::TopicConfig &declared = config[topic].value().recording_topic();
    EXPECT_EQ(declared.topic_name(), "Square");
    EXPECT_EQ(declared.registered_type_name(), "ShapeType");
    EXPECT_EQ(declared.participant_name(), "P");
    EXPECT_EQ(declared.topic_group(), ResourceGuid());
    const Mon::TopicConfig &by_group = config[made].value().recording_topic();
    EXPECT_EQ(by_group.topic_name(), "Circle");
    EXPECT_EQ(by_group.registered_type_name(), "ShapeType");
    EXPECT_EQ(by_group.participant_name(), "P");
    // The group is told in this separate field. The owner of a topic is the session in either
    // case, and a declared topic has the default GUID here.
    EXPECT_EQ(by_group.topic_group(), config[group].object_guid());
    // Built-in entities, the storage and participants are not monitored.
    EXPECT_EQ(config.size(), 5u);

    // The first event of each: the service ENABLED, the others DISABLED.
    std::map<std::string, EntityStateKind> first;
    // The opposite of events(): emplace keeps the value that is already there, so the first event
    // in arrival order stays and later ones are ignored.
    for (const auto &received : monitor_->events.take()) {
        for (const auto &[resource, sample] : config) {
            if (received.valid && sample.object_guid() == received.sample.object_guid()) {
                first.emplace(resource, state_of(received.sample));
            }
        }
    }
    EXPECT_EQ(first[SERVICE], EntityStateKind::ENABLED);
    for (const std::string &child : {SESSION, topic, group, made}) {
        EXPECT_EQ(first[child], EntityStateKind::DISABLED) << child;
    }

    publish(square, square_writer, 100);
    publish(circle, circle_writer, 40);
    // Each count reaches the least it may be, however late a loaded machine publishes it; a
    // while more lets a count that would go on growing show it.
    const ResourceGuid topic_guid = config[topic].object_guid();
    // Only lower bounds are tested here: 70 of 100 squares and 28 of 40 circles. The group may
    // fall 12 short of the measured circles and the session 30 short of both sums together, so
    // measured sums of 100 and 40 ask for 110 from the session.
    ASSERT_TRUE(wait_for([&] {
        const double square_samples = samples_published(topic_guid);
        const double circle_samples = samples_published(config[made].object_guid());
        return square_samples >= 100 - 30 && circle_samples >= 40 - 12 &&
               samples_published(config[group].object_guid()) >= circle_samples - 12 &&
               samples_published(config[SESSION].object_guid()) >=
                   square_samples + circle_samples - 30;
    })) << samples_published(topic_guid);
    // Spans three half-second publication periods in which nothing is written. Each should add
    // nothing, so the two-sided checks below catch a total that still grows.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double square_samples = samples_published(topic_guid);
    const double circle_samples = samples_published(config[made].object_guid());
    EXPECT_NEAR(square_samples, 100, 30);
    EXPECT_NEAR(circle_samples, 40, 12);
    // Compared with the measured circles and not with 40, so that this checks the agreement
    // between the levels and not the accuracy of the estimate again.
    EXPECT_NEAR(samples_published(config[group].object_guid()), circle_samples, 12);
    EXPECT_NEAR(samples_published(config[SESSION].object_guid()), square_samples + circle_samples,
                30);

    // The group counts its topic; the service reports the storage's current file.
    const auto &periodics = monitor_->periodics.take();
    bool group_counted = false;
    bool service_file = false;
    for (const auto &received : periodics) {
        if (!received.valid) {
            continue;
        }
        if (received.sample.object_guid() == config[group].object_guid()) {
            // Overwritten by each later sample, so the last one decides. A sample sent before the
            // group had made its topic may still count none.
            group_counted = received.sample.value().recording_topic_group().topic_count() == 1;
        }
        if (received.sample.object_guid() == config[SERVICE].object_guid()) {
            const Mon::ServicePeriodic &periodic = received.sample.value().recording_service();
            // The last service sample decides here too. The file is optional and has to be
            // present.
            service_file = periodic.builtin_sqlite()->current_file().has_value() &&
                           periodic.current_timestamp_nanos() > 0 &&
                           periodic.process()->uptime_sec() >= 0;
        }
        if (received.sample.object_guid() == topic_guid) {
            // Checked on each periodic sample of the topic, the first included: exactly one writer
            // of Square is matched throughout.
            EXPECT_EQ(received.sample.value().recording_topic().matched_status()->current_count(),
                      1);
        }
    }
    EXPECT_TRUE(group_counted);
    EXPECT_TRUE(service_file);

    // At shutdown the instances of every resource go, on the three topics.
    Mon::Event service_event;
    Mon::Periodic service_periodic;
    for (const auto &received : monitor_->events.take()) {
        if (received.valid && received.sample.object_guid() == config[SERVICE].object_guid()) {
            service_event = received.sample;
        }
    }
    for (const auto &received : periodics) {
        if (received.valid && received.sample.object_guid() == config[SERVICE].object_guid()) {
            service_periodic = received.sample;
        }
    }
    // Destroys the service while the monitor is still alive, so that the monitor can receive the
    // disposals.
    service_.reset();
    ASSERT_TRUE(wait_for([&] {
        for (const auto &[resource, sample] : config) {
            if (!monitor_->configs.disposed(sample)) {
                return false;
            }
        }
        return monitor_->events.disposed(service_event) &&
               monitor_->periodics.disposed(service_periodic);
    })) << log_.text();
    // Nothing on the way was refused.
    EXPECT_FALSE(log_.contains("ERROR")) << log_.text();
}

TEST_F(RecordingMonitoring, EachRolloverPublishesOneEventAndAStoppedMonitoringIsNoLongerCalled) {
    monitor_ = std::make_unique<MonitoringSubscriber>(monitoring_domain_);
    // A session without topics is enough, because a rollover is reported by the service's own
    // events.
    start("");
    ASSERT_TRUE(wait_for([&] { return started({SERVICE}); })) << log_.text();
    // The number of events a start produces does not matter; what follows is counted from here.
    const std::size_t before = service_events().size();
    writer().rollover();
    // Waits for equality, so two events for one rollover would pass the mark and fail the test.
    ASSERT_TRUE(wait_for([&] { return service_events().size() == before + 1; }));
    // A copy, because service_events() returns a temporary list that is gone after this statement.
    const Mon::SqliteDatabaseEvent rolled = *service_events().back().builtin_sqlite();
    EXPECT_EQ(rolled.rollover_count(), 1);
    EXPECT_EQ(*rolled.current_file(), writer().current_user_data_file().str());
    EXPECT_EQ(service_events().back().state(), EntityStateKind::STARTED);

    // Once monitoring stops, its observable is gone: a rollover must not reach it.
    service_->monitoring_service().stop();
    EXPECT_EQ(service_->storage_adapter()->external_rollover_listener(), nullptr);
    // Rolls over with no listener set. The writer carries on and counts it, but no event may come
    // of it.
    writer().rollover();
    EXPECT_FALSE(log_.contains("Rollover operation failed")) << log_.text();

    // Started again, it announces the service anew and hears each rollover once.
    service_->monitoring_service().start();
    // One event for the first rollover and one for the new announcement. An event for the rollover
    // in between would make it three.
    ASSERT_TRUE(wait_for([&] { return service_events().size() == before + 2; }));
    // The announcement starts at ENABLED again, although the service itself was never stopped.
    EXPECT_EQ(service_events().back().state(), EntityStateKind::ENABLED);
    writer().rollover();
    ASSERT_TRUE(wait_for([&] { return service_events().size() == before + 3; }));
    // Rollovers one, two and three of the same writer. The second happened while monitoring was
    // stopped and shows up only in this count.
    EXPECT_EQ(service_events().back().builtin_sqlite()->rollover_count(), 3);
    // Leaves time for a second event to arrive, as would happen if the restart had registered the
    // listener twice.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(service_events().size(), before + 3);
}

TEST_F(RecordingMonitoring, AFailingRolloverPublicationStaysWithTheObservable) {
    monitor_ = std::make_unique<MonitoringSubscriber>(monitoring_domain_);
    start("", false);
    // The shared pointer keeps the observable alive after monitoring has stopped, so the listener
    // below stays a valid object.
    std::shared_ptr<qel::recording::monitoring::Observable> observable =
        service_->monitoring_service().lookup_observable("rec1");
    ASSERT_NE(observable, nullptr);
    // Cast to a reference, so an observable of another type throws here instead of giving a null
    // pointer.
    auto &listener = dynamic_cast<qel::recording::monitoring::ObservableService &>(*observable);
    // Without its topics the publication fails; the storage's rollover thread must not see it.
    service_->monitoring_service().stop();
    // Called directly on this thread in place of the storage. The failure has to end up in the log
    // and not leave the call as an exception.
    EXPECT_NO_THROW(listener.on_rollover("next.db"));
    EXPECT_TRUE(log_.contains("publish monitoring data for topic: "
                              "QEL::RecordingService::Monitoring::Event"))
        << log_.text();
}

TEST_F(RecordingMonitoring, AReplayReportsItsDatabaseItsClockAndWhatItPublished) {
    const std::string recording = record_squares(30);
    // The recorder used the same monitoring domain and the same name, so a fresh monitor keeps its
    // samples out of the sums below.
    monitor_ = std::make_unique<MonitoringSubscriber>(monitoring_domain_);
    qel::dds::testing::Node square(data_domain_, "Square");
    ASSERT_NE(square.reader(), nullptr);
    make("replay", "replay_service",
         "<storage><sqlite><database_dir>" + recording + "</database_dir></sqlite></storage>",
         SQUARE_TOPIC);
    service_->start();
    // The path prefix follows the role, while the service and session names stay as configured.
    const std::string replay = "/replay_services/rec1";
    const std::string topic = replay + "/sessions/S/topics/T";
    ASSERT_TRUE(wait_for([&] { return started({replay, topic}); })) << log_.text() << dump();

    auto config = configs();
    const Mon::SqliteDatabaseConfig &database =
        *config[replay].value().recording_service().builtin_sqlite();
    EXPECT_EQ(database.db_directory(), recording);
    // Both expressions are optional and stay empty for a replay, which opens an existing database
    // and has no new names to form.
    EXPECT_FALSE(database.execution_directory_expression().has_value());
    EXPECT_FALSE(database.user_data_file_expression().has_value());

    // The replayed samples are counted, and the service's position follows the replay clock.
    ASSERT_TRUE(wait_for([&] { return samples_published(config[topic].object_guid()) > 20; }))
        << samples_published(config[topic].object_guid());
    // Three more publication periods, so that samples counted twice would push the sum above the
    // upper bound of 40.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_NEAR(samples_published(config[topic].object_guid()), 30, 10);
    int64_t position = 0;
    for (const auto &received : monitor_->periodics.take()) {
        if (received.valid && received.sample.object_guid() == config[replay].object_guid()) {
            // Overwritten in arrival order, so the position checked is the last one reported.
            position = received.sample.value().recording_service().current_timestamp_nanos();
        }
    }
    EXPECT_GT(position, 0);
}

TEST_F(RecordingMonitoring, AConverterPublishesItsServiceStatisticsWithoutStorageFigures) {
    const std::string recording = record_squares(10);
    monitor_ = std::make_unique<MonitoringSubscriber>(monitoring_domain_);
    // The output goes to its own directory, "converted", beside the recording that serves as
    // input.
    make("convert", "converter",
         "<input_storage><sqlite><database_dir>" + recording +
             "</database_dir></sqlite></input_storage><output_storage><sqlite><fileset>"
             "<workspace_dir>" +
             dir_ +
             "</workspace_dir><execution_dir_expression>converted"
             "</execution_dir_expression></fileset></sqlite></output_storage>",
         SQUARE_TOPIC);
    service_->start();
    const std::string converter = "/converters/rec1";
    // Only the service is waited for, as its own events and statistics are all this test reads.
    ASSERT_TRUE(wait_for([&] { return started({converter}); })) << log_.text() << dump();
    const ResourceGuid guid = configs()[converter].object_guid();
    EXPECT_FALSE(configs()[converter].value().recording_service().builtin_sqlite().has_value());
    // A publication (every 5 s by default) with the process figures; nothing failed before.
    ASSERT_TRUE(wait_for([&] {
        // Polled for up to 30 seconds, which leaves room for several default periods of 5 s. An
        // uptime above zero is required, so a sample sent within the first second may not be
        // enough.
        for (const auto &received : monitor_->periodics.take()) {
            if (received.valid && received.sample.object_guid() == guid &&
                received.sample.value().recording_service().process()->uptime_sec() > 0) {
                return true;
            }
        }
        return false;
    })) << log_.text();
    EXPECT_FALSE(log_.contains("update_periodic_info")) << log_.text();
}

TEST_F(RecordingMonitoring, TheChildrenOfASessionAreFoundByKindAndName) {
    // No monitor is needed: the tree of observables is queried inside the process.
    start("<topic name=\"X\"><topic_name>Square</topic_name>"
          "<registered_type_name>ShapeType</registered_type_name></topic>"
          "<topic_group name=\"G\"><allow_topic_name_filter>Circle</allow_topic_name_filter>"
          "</topic_group>");
    using qel::recording::config::EntityKind;
    // Declared outside the lambda so that the session found by the last poll is still held for the
    // checks after the wait.
    std::shared_ptr<qel::recording::monitoring::Observable> session;
    ASSERT_TRUE(wait_for([&] {
        // Observables are looked up by configuration names joined with "::", not by the resource
        // path that the samples carry.
        session = service_->monitoring_service().lookup_observable("rec1::S");
        return session != nullptr && session->lookup_child(EntityKind::TOPIC, "X") != nullptr &&
               session->lookup_child(EntityKind::TOPIC_GROUP, "G") != nullptr;
    })) << log_.text();
    // A topic is never taken for a topic group of its name, nor the other way round.
    EXPECT_EQ(session->lookup_child(EntityKind::TOPIC_GROUP, "X"), nullptr);
    EXPECT_EQ(session->lookup_child(EntityKind::TOPIC, "G"), nullptr);
    // An unknown name gives null and does not throw.
    EXPECT_EQ(service_->monitoring_service().lookup_observable("rec1::S::nothing"), nullptr);
}

TEST_F(RecordingMonitoring, TheEngineLogsItsWorkOnAnEntityUnderTheRecorderResource) {
    // A second capture with more mask bits set than the fixture's own. It has to exist before
    // start(), or the CREATE entry would be missed.
    qel::testing::LogCapture log(0x0F);
    start(SQUARE_TOPIC);
    const std::string topic = SESSION + "/topics/T";
    // Checked without waiting, so both the creation and the enabling of the topic must have been
    // logged by the time start() returns.
    EXPECT_TRUE(log.contains("|" + topic + "|CREATE]")) << log.text();
    EXPECT_TRUE(log.contains("|" + topic + "|ENABLE]")) << log.text();
    // Every entry entered for an entity was left again on this thread.
    EXPECT_EQ(QELOsapiContext_getDepth(), 0);
    // stop() and not a reset: the topic is expected to be deleted by the stop itself, while the
    // service object still exists.
    service_->stop();
    EXPECT_TRUE(log.contains("|" + topic + "|DELETE]")) << log.text();
    // Checked again because deleting the entities enters and leaves contexts of its own.
    EXPECT_EQ(QELOsapiContext_getDepth(), 0);
    // Nothing built in or of the engine's own is named.
    EXPECT_FALSE(log.contains("qel.recorder.builtin|")) << log.text();
    EXPECT_FALSE(log.contains("DomainRoute|")) << log.text();
}

TEST_F(RecordingMonitoring, AMonitoringDomainThatCannotBeJoinedFailsTheService) {
    // Replaces the reserved domain before the configuration is written. By the default RTPS port
    // rule this domain would need port 7400 + 250 * 240 = 67400, beyond the highest UDP port,
    // 65535.
    monitoring_domain_ = 240;
    try {
        // Construction and start both happen inside the try, so it does not matter which of them
        // throws. If it is the constructor, service_ stays null.
        start("");
        ADD_FAILURE() << "the service was made";
    } catch (const qel::apputils::ServiceException &error) {
        // The whole text is compared, so the error must name the failed monitoring topic and the
        // step it happened in.
        EXPECT_STREQ(error.what(), "start:monitoring topic creation failure");
    }
}

} // namespace
