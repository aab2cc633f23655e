/*
 * Test support for the routing adapter: it builds DDS shape types, runs plain DDS endpoints as the
 * far side of a route, and drives the adapter directly through its plugin function table. A test
 * calls load() to turn route XML into a configuration tree, then connect(), session() and reader()
 * or writer(), which look up their properties in that tree. Each adapter object created this way
 * is recorded in opened_, and teardown deletes it from there. Data goes from a Peer writer through
 * forward() to a Peer reader, while listener counters record the adapter's notifications.
 */
#include "DdsAdapterTestSupport.hpp"

#include "qel/routing/RoutingService.h"
#include "xml/Object.h"

#include <cstring>
#include <thread>

namespace qel::router::testing {

// Builds a struct with a string key and two longs, and returns nullptr if the last factory call
// left an exception. The caller owns the result and releases it with deleteType().
DDS_TypeCode *makeShapeType(const char *name, DDS_ExtensibilityKind extensibility, bool reordered) {
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *tc = DDS_TypeCodeFactory_create_struct_tc(f, name, extensibility, nullptr, &ex);
    DDS_TypeCode *str = DDS_TypeCodeFactory_create_string_tc(f, 32, &ex);
    struct Member {
        const char *name;
        DDS_Long id;
        const DDS_TypeCode *type;
        DDS_Boolean key;
    } members[] = {{"color", 0, str, DDS_TYPECODE_KEY_MEMBER},
                   {"x", 1, &DDS_g_tc_long, DDS_TYPECODE_NONKEY_MEMBER},
                   {"y", 2, &DDS_g_tc_long, DDS_TYPECODE_NONKEY_MEMBER}};
    for (int i = 0; i < 3; ++i) {
        // Reordering changes declaration order but keeps each member's id: with reordered set, i =
        // 0 picks members[2], so the struct is declared y (2), x (1), color (0). This gives two
        // types that agree by id and name but differ by position.
        const Member &m = members[reordered ? 2 - i : i];
        DDS_TypeCode_add_member(tc, m.name, m.id, m.type, m.key, &ex);
    }
    // The string type is needed only while members are being added, so it is released here and not
    // by the caller.
    DDS_TypeCodeFactory_delete_tc(f, str, &ex);
    return ex == DDS_NO_EXCEPTION_CODE ? tc : nullptr;
}

void deleteType(DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
}

// Creates one participant with a topic, a publisher and a subscriber. The type pointer is kept and
// used again by sample(), so the type must outlive the Peer.
Peer::Peer(int domain, const char *topicName, const DDS_TypeCode *type, const char *partition)
    : type(type) {
    participant = DDS_DomainParticipantFactory_create_participant(DDS_TheParticipantFactory, domain,
                                                                  DDS_PARTICIPANT_QOS_DEFAULT,
                                                                  nullptr, DDS_STATUS_MASK_NONE);
    // Without a participant nothing else can be created; the destructor tests the same pointer and
    // then has nothing to delete.
    if (participant == nullptr) {
        return;
    }
    // The type is registered under its own type code name, and the topic must use that same name
    // to find it.
    const char *typeName = DDS_TypeCode_name(type, nullptr);
    DDS_DomainParticipant_register_type_code(participant, typeName, type);
    topic = DDS_DomainParticipant_create_topic(participant, topicName, typeName,
                                               DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
    struct DDS_PublisherQos pq;
    struct DDS_SubscriberQos sq;
    DDS_PublisherQos_initialize(&pq);
    DDS_SubscriberQos_initialize(&sq);
    // The partition goes on both publisher and subscriber, so this peer's writers and readers
    // share it. With nullptr both stay in the default partition.
    if (partition != nullptr) {
        const char *names[] = {partition};
        DDS_StringSeq_from_array(&pq.partition.name, names, 1);
        DDS_StringSeq_from_array(&sq.partition.name, names, 1);
    }
    publisher = DDS_DomainParticipant_create_publisher(participant, &pq, nullptr, 0);
    subscriber = DDS_DomainParticipant_create_subscriber(participant, &sq, nullptr, 0);
    DDS_PublisherQos_finalize(&pq);
    DDS_SubscriberQos_finalize(&sq);
}

Peer::~Peer() {
    if (participant != nullptr) {
        // DDS refuses to delete a participant that still contains entities, so topics, endpoints
        // and filtered topics go first. This also covers the writers and readers handed out by the
        // methods below, which callers need not delete.
        DDS_DomainParticipant_delete_contained_entities(participant);
        DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
    }
}

// Reliable delivery with keep-all history means samples are not replaced by newer ones of the same
// instance, so tests can compare exact sequences.
DDS_DataWriter *Peer::writer(DDS_DataRepresentationId_t representation,
                             DDS_DurabilityQosPolicyKind durability) {
    struct DDS_DataWriterQos q;
    DDS_DataWriterQos_initialize(&q);
    q.durability.kind = durability;
    q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    q.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    // By default, unregistering an instance also disposes it. Turning that off keeps unregister()
    // and dispose() distinguishable at the reader.
    q.writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
    // The sequence starts without storage, so it needs a length of one before its buffer is
    // written directly.
    DDS_DataRepresentationIdSeq_ensure_length(&q.representation.value, 1, 1);
    q.representation.value._contiguous_buffer[0] = representation;
    DDS_DataWriter *w = DDS_Publisher_create_datawriter(publisher, topic, &q, nullptr, 0);
    DDS_DataWriterQos_finalize(&q);
    return w;
}

// Durability is a request that the matched writer must meet: a transient-local reader does not
// match a volatile writer, whereas a volatile reader matches either.
DDS_DataReader *Peer::reader(DDS_DurabilityQosPolicyKind durability) {
    struct DDS_DataReaderQos q;
    DDS_DataReaderQos_initialize(&q);
    q.durability.kind = durability;
    q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    q.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    DDS_DataReader *r = DDS_Subscriber_create_datareader(
        subscriber, DDS_Topic_as_topicdescription(topic), &q, nullptr, 0);
    DDS_DataReaderQos_finalize(&q);
    return r;
}

DDS_DataReader *Peer::filteredReader(const char *name, const char *expression,
                                     std::vector<const char *> parameters) {
    // The parameters fill the expression's placeholders in order, %0 first. The sequence is a
    // temporary and is finalized before the result is checked, so both outcomes release it.
    struct DDS_StringSeq seq = DDS_SEQUENCE_INITIALIZER;
    DDS_StringSeq_from_array(&seq, parameters.data(), static_cast<DDS_Long>(parameters.size()));
    DDS_ContentFilteredTopic *cft = DDS_DomainParticipant_create_contentfilteredtopic(
        participant, name, topic, expression, &seq);
    DDS_StringSeq_finalize(&seq);
    if (cft == nullptr) {
        return nullptr;
    }
    struct DDS_DataReaderQos q;
    DDS_DataReaderQos_initialize(&q);
    // Only reliability is set here. Durability and history keep their defaults, unlike in
    // reader(), so this reader is volatile and keeps just the latest sample per instance.
    q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    DDS_DataReader *r = DDS_Subscriber_create_datareader(
        subscriber, DDS_ContentFilteredTopic_as_topicdescription(cft), &q, nullptr, 0);
    DDS_DataReaderQos_finalize(&q);
    return r;
}

// Allocates a sample that the caller must delete, as write(), dispose() and unregister() do.
DDS_DynamicData *Peer::sample(const std::string &color, int x, int y) const {
    DDS_DynamicData *d = DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    // A member id of 0 means unspecified, so fields are found by name. The same code therefore
    // fills both the normal and the reordered type.
    DDS_DynamicData_set_string(d, "color", 0, color.c_str());
    DDS_DynamicData_set_long(d, "x", 0, x);
    DDS_DynamicData_set_long(d, "y", 0, y);
    return d;
}

void Peer::write(DDS_DataWriter *w, const std::string &color, int x, int y,
                 const DDS_Time_t *timestamp) {
    DDS_DynamicData *d = sample(color, x, y);
    struct DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
    // Without a timestamp the default parameters stay in place and the writer stamps the sample
    // itself.
    if (timestamp != nullptr) {
        params.source_timestamp = *timestamp;
    }
    EXPECT_EQ(DDS_DataWriter_write_w_params_untyped_generalI(w, d, &params), DDS_RETCODE_OK);
    DDS_DynamicData_delete(d);
}

void Peer::dispose(DDS_DataWriter *w, const std::string &color) {
    // Only the key, color, identifies the instance; the zeros for x and y are filler.
    DDS_DynamicData *d = sample(color, 0, 0);
    EXPECT_EQ(DDS_DataWriter_dispose_w_params_untyped_generalI(w, d, nullptr), DDS_RETCODE_OK);
    DDS_DynamicData_delete(d);
}

void Peer::unregister(DDS_DataWriter *w, const std::string &color) {
    DDS_DynamicData *d = sample(color, 0, 0);
    // Withdraws this writer from the instance without disposing it, because writer() disables
    // automatic disposal.
    EXPECT_EQ(DDS_DataWriter_unregister_instance_w_params_untyped_generalI(w, d, nullptr),
              DDS_RETCODE_OK);
    DDS_DynamicData_delete(d);
}

void Peer::takeAll(DDS_DataReader *r, std::vector<Shape> &out) {
    // The qualified name is required: an unqualified takeAll would find this member first and not
    // the shared helper.
    qel::dds::testing::takeAll(r, out);
}

QEL_RoutingServiceStreamReaderListenerExt ListenerCount::listener() {
    QEL_RoutingServiceStreamReaderListenerExt l;
    // The callback is a plain function pointer and cannot capture, so the counter travels as
    // listener_data. This object must outlive whatever holds the listener.
    l.listener_data = this;
    l.on_data_available = [](QEL_RoutingServiceStreamReaderExt *, void *data) {
        ++static_cast<ListenerCount *>(data)->calls;
    };
    return l;
}

// Reserves two domains, one per side of the route, then builds the parser globals, property,
// concurrency object and adapter in that order. Each ASSERT leaves the method at once on failure,
// so later members may still be null when TearDown() runs.
void DdsAdapterTest::SetUp() {
    domainA_ = qel::testing::reserveDomainId();
    domainB_ = qel::testing::reserveDomainId();
    ASSERT_EQ(ROUTERCfgFileParser_initializeGlobals(), 1);
    ASSERT_TRUE(QEL_RoutingServiceProperty_initialize(&property_));
    // Default configuration files are skipped, so the configuration under test comes from the XML
    // given to load().
    property_.skip_default_files = DDS_BOOLEAN_TRUE;
    /* The schema does not list every participant switch the adapter reads. */
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    concurrency_ = ROUTERConcurrency_new();
    ASSERT_NE(concurrency_, nullptr);
    ASSERT_NE(ROUTERConcurrency_createWorker(concurrency_, "test"), nullptr);
    ROUTERDdsAdapterProperty property = {DDS_ROUTING_SERVICE_QOS};
    adapter_ = ROUTERDdsAdapter_new(&property, &participantFactory_, nullptr, concurrency_);
    ASSERT_NE(adapter_, nullptr);
}

// Deletes children before parents: readers and writers first, then the sessions they were created
// with, then the connection. Connections go in reverse order of opening, so if A was opened before
// B, B is closed first.
void DdsAdapterTest::closeConnections() {
    for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) {
        void *data = it->connection->connection_data;
        for (auto *r : it->readers) {
            it->connection->delete_stream_reader(data, r, &env_);
        }
        for (auto *w : it->writers) {
            it->connection->delete_stream_writer(data, w, &env_);
        }
        for (auto *s : it->sessions) {
            it->connection->delete_session(data, s, &env_);
        }
        adapter_->delete_connection(adapter_->adapter_plugin_data, it->connection, &env_);
    }
    // Clearing the list makes a second call harmless, so a test may close connections itself
    // before TearDown() does so again.
    opened_.clear();
}

void DdsAdapterTest::TearDown() {
    // Connections are deleted through the adapter's function table, so this must come before
    // plugin_delete. The parser follows later because its tree holds the properties the
    // connections were created from.
    closeConnections();
    if (adapter_ != nullptr) {
        adapter_->plugin_delete(adapter_, &env_);
        adapter_ = nullptr;
    }
    if (parser_ != nullptr) {
        ROUTERCfgFileParser_delete(parser_);
        parser_ = nullptr;
        // service_ points into the parser's tree and does not own anything, so it is dropped
        // together with the parser.
        service_ = nullptr;
    }
    if (concurrency_ != nullptr) {
        // The worker belongs to the concurrency object and has to be removed before that object is
        // deleted.
        ROUTERConcurrency_deleteWorker(concurrency_);
        ROUTERConcurrency_delete(concurrency_);
        concurrency_ = nullptr;
    }
    ROUTERCfgFileParser_finalizeGlobals();
    QEL_RoutingServiceProperty_finalize(&property_);
}

// Wraps the routes in a fixed service S with domain route D, participants A and B, and session
// Sess. The lookups below rely on these names. participantExtra is applied to both participants,
// while sessionExtra is placed ahead of the routes inside the session.
bool DdsAdapterTest::load(const std::string &routes, const std::string &participantExtra,
                          const std::string &sessionExtra) {
    std::string text = "<dds><routing_service name=\"S\"><domain_route name=\"D\">"
                       "<participant name=\"A\"><domain_id>" +
                       std::to_string(domainA_) + "</domain_id>" + participantExtra +
                       "</participant><participant name=\"B\"><domain_id>" +
                       std::to_string(domainB_) + "</domain_id>" + participantExtra +
                       "</participant><session name=\"Sess\">" + sessionExtra + routes +
                       "</session></domain_route></routing_service></dds>";
    parser_ = ROUTERCfgFileParser_newWithParams(&property_, QEL_ROUTING_SERVICE_KIND_ROUTING, ".");
    if (parser_ == nullptr) {
        return false;
    }
    const char *strings[] = {text.c_str()};
    // The service is loaded only if the text parsed. On failure the captured log is added to the
    // test output, since the boolean result alone would not tell why the XML was rejected.
    if (ROUTERCfgFileParser_loadString(parser_, strings, 1) != 1 ||
        ROUTERCfgFileParser_loadService(parser_, "S") == nullptr) {
        ADD_FAILURE() << log_.text();
        return false;
    }
    service_ = QELXMLUTILSObject_lookUp(parser_->_xmlRoot, "S");
    return service_ != nullptr;
}

ROUTERCfgFileParticipant *DdsAdapterTest::participantCfg(const std::string &name) const {
    // Participants sit directly under the domain route, so "A" is looked up as D::A relative to
    // the service. load() must have succeeded first.
    return ROUTERCfgFileParticipant_narrow(
        QELXMLUTILSObject_lookUp(service_, ("D::" + name).c_str()));
}

ROUTERCfgFileRouteStreamPort *DdsAdapterTest::port(const std::string &route,
                                                   const std::string &port) const {
    // Ports are nested one level deeper, inside a route of the session: route "R" and port "in"
    // give D::Sess::R::in. An unknown path yields nullptr, which reader() and writer() pass on.
    QELXMLUTILSObject *element =
        QELXMLUTILSObject_lookUp(service_, ("D::Sess::" + route + "::" + port).c_str());
    return element != nullptr
               ? static_cast<ROUTERCfgFileRouteStreamPort *>(QELXMLUTILSObject_getUserData(element))
               : nullptr;
}

// Opens an adapter connection with the properties of the named participant. The two discovery
// listeners feed separate counters, so tests can tell subscription from publication notifications.
QEL_RoutingServiceConnectionExt *DdsAdapterTest::connect(const std::string &participant,
                                                         const std::string &group) {
    ROUTERCfgFileParticipant *cfg = participantCfg(participant);
    if (cfg == nullptr) {
        return nullptr;
    }
    QEL_RoutingServiceStreamReaderListenerExt sub = subDiscovery_.listener();
    QEL_RoutingServiceStreamReaderListenerExt pub = pubDiscovery_.listener();
    QEL_RoutingServiceConnectionExt *connection =
        adapter_->create_connection(adapter_->adapter_plugin_data, "S", group.c_str(), &sub, &pub,
                                    nullptr, 0, &cfg->parent.properties, &env_);
    // Only a connection that was really created is recorded, so teardown never passes a null one
    // to the adapter.
    if (connection != nullptr) {
        opened_.push_back(Opened{connection, {}, {}, {}});
    }
    return connection;
}

QEL_RoutingServiceSessionExt *DdsAdapterTest::session(QEL_RoutingServiceConnectionExt *connection) {
    auto *cfg = static_cast<ROUTERCfgFileSession *>(
        QELXMLUTILSObject_getUserData(QELXMLUTILSObject_lookUp(service_, "D::Sess")));
    QEL_RoutingServiceSessionExt *session =
        connection->create_session(connection->connection_data, &cfg->dds_properties, &env_);
    // The session is filed under its connection, because deletion needs that connection's data. A
    // connection not obtained from connect() has no entry, and its sessions would not be cleaned
    // up here.
    for (auto &o : opened_) {
        if (o.connection == connection && session != nullptr) {
            o.sessions.push_back(session);
        }
    }
    return session;
}

// Describes a stream by borrowing the caller's name and type code without copying, so both must
// outlive the result. Fields not set here, such as the partition, are zero.
QEL_RoutingServiceStreamInfo DdsAdapterTest::streamInfo(const char *stream,
                                                        const DDS_TypeCode *type) {
    QEL_RoutingServiceStreamInfo info{};
    info.stream_name = const_cast<char *>(stream);
    info.type_info.type_name = const_cast<char *>(DDS_TypeCode_name(type, nullptr));
    info.type_info.can_be_optimized = DDS_BOOLEAN_TRUE;
    info.type_info.type_representation_kind = QEL_ROUTING_SERVICE_TYPE_REPRESENTATION_DYNAMIC_TYPE;
    info.type_info.type_representation = const_cast<DDS_TypeCode *>(type);
    return info;
}

QEL_RoutingServiceStreamReaderExt *
DdsAdapterTest::reader(QEL_RoutingServiceConnectionExt *connection,
                       QEL_RoutingServiceSessionExt *session, const std::string &route,
                       const std::string &portName, const char *stream, const DDS_TypeCode *type) {
    ROUTERCfgFileRouteStreamPort *cfg = port(route, portName);
    if (cfg == nullptr) {
        return nullptr;
    }
    QEL_RoutingServiceStreamInfo info = streamInfo(stream, type);
    // Data notifications from all readers made here go to the one data_ counter, so its count is a
    // total and not per reader.
    QEL_RoutingServiceStreamReaderListenerExt listener = data_.listener();
    QEL_RoutingServiceStreamReaderExt *reader =
        connection->create_stream_reader(connection->connection_data, session->session_data, &info,
                                         &cfg->_parent.properties, &listener, &env_);
    // Recorded under the connection so that closeConnections() deletes the reader before its
    // session.
    for (auto &o : opened_) {
        if (o.connection == connection && reader != nullptr) {
            o.readers.push_back(reader);
        }
    }
    return reader;
}

QEL_RoutingServiceStreamWriterExt *
DdsAdapterTest::writer(QEL_RoutingServiceConnectionExt *connection,
                       QEL_RoutingServiceSessionExt *session, const std::string &route,
                       const std::string &portName, const char *stream, const DDS_TypeCode *type) {
    ROUTERCfgFileRouteStreamPort *cfg = port(route, portName);
    if (cfg == nullptr) {
        return nullptr;
    }
    QEL_RoutingServiceStreamInfo info = streamInfo(stream, type);
    QEL_RoutingServiceStreamWriterExt *writer =
        connection->create_stream_writer(connection->connection_data, session->session_data, &info,
                                         &cfg->_parent.properties, nullptr, &env_);
    for (auto &o : opened_) {
        if (o.connection == connection && writer != nullptr) {
            o.writers.push_back(writer);
        }
    }
    return writer;
}

// Moves one batch from reader to writer and returns its size. It does not wait, so 0 means nothing
// was available yet and the caller can poll.
int DdsAdapterTest::forward(QEL_RoutingServiceStreamReaderExt *reader,
                            QEL_RoutingServiceStreamWriterExt *writer) {
    QEL_RoutingServiceSample *samples = nullptr;
    QEL_RoutingServiceSampleInfo *infos = nullptr;
    int count = 0;
    reader->take(reader->stream_reader_data, &samples, &infos, &count, &env_);
    if (count > 0) {
        // The samples are on loan from the reader, so the write has to happen before return_loan.
        // The adapter is expected to report the whole batch as written.
        EXPECT_EQ(writer->write(writer->stream_writer_data, samples, infos, count, &env_), count);
    }
    reader->return_loan(reader->stream_reader_data, samples, infos, count, &env_);
    return count;
}

// Takes one batch of discovery entries and renders each as text that is easy to compare. Stream
// Square of type ShapeType in partitions P1 and P2 becomes "Square:ShapeType:[P1,P2]"; with no
// partition it ends in "[]", and a disposed stream adds ":disposed".
std::vector<std::string>
DdsAdapterTest::discovered(QEL_RoutingServiceStreamReaderExt *discoveryReader) {
    std::vector<std::string> found;
    QEL_RoutingServiceSample *samples = nullptr;
    QEL_RoutingServiceSampleInfo *infos = nullptr;
    int count = 0;
    discoveryReader->take(discoveryReader->stream_reader_data, &samples, &infos, &count, &env_);
    for (int i = 0; i < count; ++i) {
        auto *info = static_cast<QEL_RoutingServiceStreamInfo *>(samples[i]);
        // Names and partitions are copied into the string because the entries are only on loan
        // until the batch is returned.
        std::string text = std::string(info->stream_name) + ":" + info->type_info.type_name + ":[";
        for (DDS_Long p = 0; p < info->partition.element_count; ++p) {
            text += (p > 0 ? "," : "") + std::string(info->partition.element_array[p]);
        }
        text += "]";
        text += info->disposed ? ":disposed" : "";
        found.push_back(text);
    }
    if (count > 0) {
        discoveryReader->return_loan(discoveryReader->stream_reader_data, samples, infos, count,
                                     &env_);
    }
    return found;
}

// Polls the discovery reader until an entry for the stream carries a type, and returns nullptr if
// none was seen when waiting ends. Entries for other streams are taken along the way and dropped,
// so a later discovered() call should not count on them.
const DDS_TypeCode *
DdsAdapterTest::discoveredType(QEL_RoutingServiceStreamReaderExt *discoveryReader,
                               const std::string &stream) {
    const DDS_TypeCode *type = nullptr;
    waitFor([&] {
        QEL_RoutingServiceSample *samples = nullptr;
        QEL_RoutingServiceSampleInfo *infos = nullptr;
        int count = 0;
        discoveryReader->take(discoveryReader->stream_reader_data, &samples, &infos, &count, &env_);
        for (int i = 0; i < count; ++i) {
            auto *info = static_cast<QEL_RoutingServiceStreamInfo *>(samples[i]);
            // An entry can arrive without a type representation; it is passed over and polling
            // continues. If several entries in one batch match, the last one wins.
            if (stream == info->stream_name && info->type_info.type_representation != nullptr) {
                type = static_cast<const DDS_TypeCode *>(info->type_info.type_representation);
            }
        }
        if (count > 0) {
            discoveryReader->return_loan(discoveryReader->stream_reader_data, samples, infos, count,
                                         &env_);
        }
        return type != nullptr;
    });
    return type;
}

} // namespace qel::router::testing
