// Domain participants.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CycloneTransport.h"
#include "Impl.hpp"
#include "ListenerRelay.hpp"
#include "TypeGlue.hpp"
#include "dds/TypePlugin.h"

using namespace qel::dds;

namespace qel::dds {

// Creates and destroys domain participants and holds the extern "C" operations on them: QoS,
// defaults, listener, types and ignore lists. Participants of one process share a Cyclone domain
// per id: the first to join configures it, and the last to leave deletes it if this layer made it.
// participantCreate joins the domain before it makes the Cyclone participant, and
// participantDestroy undoes this in reverse, also for a half-built object. A participant's
// recursive mutex guards its QoS, type table and entity lists, while a separate mutex guards its
// ignore sets.
void participantDestroy(DDS_DomainParticipantImpl *p);

namespace {

// The Cyclone domains this layer made, with the number of its participants in each.
struct Domain {
    dds_entity_t handle = 0; // 0: made by someone else in the process, not ours to delete
    int participants = 0;
};
// Held during the Cyclone calls that create and delete a domain, not just during map access, so a
// thread that joins or leaves the same id waits until the domain is fully made or gone.
std::mutex gDomainsMutex;
// An entry is made by the first join of an id and erased by the last leave, so a later join starts
// afresh with its own settings.
std::map<DDS_DomainId_t, Domain> gDomains;

// Settings of a whole Cyclone domain, laid over the user's configuration (a domain that exists
// already, made by a participant of Cyclone's own, keeps its configuration):
// - every writer sends the key hash with each sample of a keyed topic, by the XTypes rule, also
//   to readers that do not ask for it: other DDS implementations identify instances by it (and
//   drop a dispose that comes without it);
// - no topic discovery endpoints: when Cyclone announces a topic on them it walks its type
//   library without the library's lock, so making a topic while discovery adds or drops types
//   (a peer's endpoints coming or going) can crash the process. This layer reads no DCPSTopic.
const char *const kDomainSettings =
    "<Internal><GenerateKeyhash>true</GenerateKeyhash></Internal>,"
    "<Discovery><EnableTopicDiscoveryEndpoints>false</EnableTopicDiscoveryEndpoints></Discovery>";

// What a participant's built-in transport mask lays over a domain that it joins first: nothing
// for the default mask, UDPv4 alone for that mask; NULL for a mask Cyclone cannot give.
const char *transportSettings(DDS_TransportBuiltinKindMask mask) {
    switch (mask) {
    case DDS_TRANSPORTBUILTIN_MASK_DEFAULT:
        return "";
    case DDS_TRANSPORTBUILTIN_UDPv4:
        return "<General><Transport>udp</Transport></General>";
    default:
        return nullptr;
    }
}

// The TCP port a participant's "dds.transport.tcp.server_bind_port" asks for; 0 for none.
long tcpServerBindPort(const DDS_DomainParticipantQos &qos) {
    // The property is text, so it is parsed strictly: "7400" gives 7400, while "7400x" stops at
    // the x and gives 0. An empty text consumes nothing, so end equals the start and the result is
    // 0. "70000" is over 65535 and gives 0, as does a number too large for long, which strtol
    // clamps.
    const DDS_Property_t *property = DDS_PropertyQosPolicyHelper_lookup_property(
        &qos.property, "dds.transport.tcp.server_bind_port");
    if (property == nullptr || property->value == nullptr)
        return 0;
    char *end = nullptr;
    const long port = std::strtol(property->value, &end, 10);
    return end != property->value && *end == '\0' && port > 0 && port <= 65535 ? port : 0;
}

// A participant that joins its domain first lays its transport settings over the domain, and its
// TCP port: Cyclone listens on that port when the domain runs on TCP.
void joinDomain(DDS_DomainId_t id, const char *transport, long tcpPort) {
    std::lock_guard<std::mutex> lock(gDomainsMutex);
    // Indexing adds an entry with a count of 0 for a new id, so the test below sees 0 for the
    // first participant and a higher number for later ones. Those return at once: their transport
    // and port are not applied, which participantCreate checks for afterwards.
    Domain &domain = gDomains[id];
    if (domain.participants++ > 0)
        return;
    // Cyclone takes a comma-separated list of configuration fragments, in which later ones are
    // laid over earlier ones, so the user's text goes first. With CYCLONEDDS_URI unset, the UDPv4
    // mask and port 7400, the text is kDomainSettings, then the General fragment, then the TCP one
    // with Port 7400, without a leading comma.
    const char *uri = std::getenv("CYCLONEDDS_URI");
    std::string config = uri != nullptr ? uri : "";
    config += (config.empty() ? "" : ",");
    config += kDomainSettings;
    if (*transport != '\0')
        config += std::string(",") + transport;
    if (tcpPort > 0)
        config += ",<TCP><Port>" + std::to_string(tcpPort) + "</Port></TCP>";
    // Creation fails when the domain exists already in the process. The negative result is stored
    // as 0, so leaveDomain will not delete a domain that others use, and the participant still
    // counts as joined.
    const dds_entity_t handle = dds_create_domain(static_cast<dds_domainid_t>(id), config.c_str());
    domain.handle = handle > 0 ? handle : 0;
}

// Balances one joinDomain. With two participants in a domain the first leave takes the count from
// 2 to 1 and returns, and the second takes it to 0 and removes the domain. An id without an entry
// is ignored.
void leaveDomain(DDS_DomainId_t id) {
    std::lock_guard<std::mutex> lock(gDomainsMutex);
    auto it = gDomains.find(id);
    if (it == gDomains.end() || --it->second.participants > 0)
        return;
    // Deleting a Cyclone domain deletes everything in it, so this must wait for the last
    // participant of this layer.
    if (it->second.handle > 0)
        dds_delete(it->second.handle);
    // The entry goes even when the handle is 0, or the next join would take the domain for one
    // already configured.
    gDomains.erase(it);
}

// Whether the participant's domain runs on UDPv4 alone.
bool participantOnUdp4(DDS_DomainParticipantImpl *p) {
    // Without access to Cyclone's domain state the answer is false, so a participant that asked
    // for UDPv4 alone is refused rather than left on an unknown transport.
    const struct ddsi_domaingv *gv = participantGv(p);
    return gv != nullptr && qelCycloneDomainIsUdp4(gv) != 0;
}

// A TCP port the participant asked for that its domain does not listen on (the domain runs on
// another transport, or the process joined it before with another port) is said once.
void warnTcpPortNotApplied(DDS_DomainParticipantImpl *p, long tcpPort) {
    const struct ddsi_domaingv *gv = participantGv(p);
    // Nothing to say when no valid port was asked for, or when the domain's state cannot be read.
    if (tcpPort <= 0 || gv == nullptr)
        return;
    // A negative number means that the domain does not run on TCP. If 7400 was asked for and the
    // domain listens on 7410, the second message is built, naming both ports. The participant is
    // still created: this is only a warning.
    const int listening = qelCycloneDomainTcpPort(gv);
    if (listening == tcpPort)
        return;
    const std::string why =
        listening < 0 ? " not used: domain " + std::to_string(p->domainId) + " does not run on TCP"
                      : " not used: the process joined domain " + std::to_string(p->domainId) +
                            " before, and it listens on TCP port " + std::to_string(listening);
    QELLog_warn(QEL_LOG_MODULE_DDS, QEL_DDS_SUBMODULE, QEL_LOG_ANY_ss,
                ("dds.transport.tcp.server_bind_port " + std::to_string(tcpPort)).c_str(),
                why.c_str());
}

} // namespace

// Returns NULL on failure. The steps that can fail without touching the domain, namely the QoS
// copy, the mask check and the QoS conversion, come before joinDomain. `enable` is only recorded
// here.
DDS_DomainParticipantImpl *participantCreate(DDS_DomainId_t domainId,
                                             const DDS_DomainParticipantQos &qos,
                                             const DDS_DomainParticipantListener *listener,
                                             bool enable) {
    auto *p = new (std::nothrow) DDS_DomainParticipantImpl();
    if (p == nullptr)
        return nullptr;
    p->participant = p;
    p->domainId = domainId;
    p->enabled = enable;
    // All six QoS values are initialized before the first step that can jump to fail, because
    // participantDestroy finalizes each of them whatever was reached.
    DDS_DomainParticipantQos_initialize(&p->qos);
    DDS_TopicQos_initialize(&p->defaultTopicQos);
    DDS_PublisherQos_initialize(&p->defaultPublisherQos);
    DDS_SubscriberQos_initialize(&p->defaultSubscriberQos);
    DDS_DataWriterQos_initialize(&p->defaultWriterQos);
    DDS_DataReaderQos_initialize(&p->defaultReaderQos);
    if (listener != nullptr)
        p->listener = *listener;
    // Declared ahead of the first goto because C++ does not allow a jump past an initialized
    // variable into its scope.
    dds_qos_t *cq = nullptr;
    const char *transport = nullptr;
    long tcpPort = 0;
    if (DDS_DomainParticipantQos_copy(&p->qos, &qos) != DDS_RETCODE_OK)
        goto fail;
    // Read from the participant's own copy of the QoS. An empty string is a valid answer (nothing
    // to lay over the domain), and only NULL means an unsupported mask.
    transport = transportSettings(p->qos.transport_builtin.mask);
    if (transport == nullptr) {
        DDSLog_exception(QEL_LOG_ANY_ss, "unsupported transport_builtin mask ",
                         std::to_string(p->qos.transport_builtin.mask).c_str());
        goto fail;
    }
    cq = participantQosToCyclone(p->qos);
    if (cq == nullptr)
        goto fail;
    tcpPort = tcpServerBindPort(p->qos);
    // Must come before dds_create_participant, which would otherwise create a missing domain by
    // itself, with the user's configuration but without kDomainSettings, the transport or the
    // port.
    joinDomain(domainId, transport, tcpPort);
    // Tells participantDestroy to call leaveDomain. A failure before this point leaves it false,
    // so the domain's count is not lowered for a participant that was never counted.
    p->joinedDomain = true;
    p->handle = dds_create_participant(static_cast<dds_domainid_t>(domainId), cq, nullptr);
    // Cyclone keeps its own copy of the QoS, so this one is released before the result is looked
    // at, which covers both outcomes.
    dds_delete_qos(cq);
    if (p->handle < 0) {
        DDSLog_exception(QEL_LOG_ANY_FAILURE_s, dds_strretcode(p->handle));
        goto fail;
    }
    // Needs the created participant, since the port actually in use is read from its running
    // domain.
    warnTcpPortNotApplied(p, tcpPort);
    // A domain joined before with another transport keeps it: Cyclone has one per domain.
    if (*transport != '\0' && !participantOnUdp4(p)) {
        DDSLog_exception(QEL_LOG_ANY_ss,
                         "transport_builtin mask UDPv4: the process joined the domain before with "
                         "other transports; domain ",
                         std::to_string(domainId).c_str());
        goto fail;
    }
    return p;
fail:
    p->handle = 0;
    participantDestroy(p);
    return nullptr;
}

// The built-in subscriber does not count by itself, only readers made in it do. Registered types
// do not count either: participantDestroy releases them.
bool participantIsEmpty(DDS_DomainParticipantImpl *p) {
    std::lock_guard<std::recursive_mutex> lock(p->mutex);
    bool builtinEmpty = p->builtinSubscriber == nullptr || p->builtinSubscriber->readers.empty();
    return p->topics.empty() && p->filteredTopics.empty() && p->publishers.empty() &&
           p->subscribers.empty() && builtinEmpty;
}

// Publishers, subscribers and topics made by the user are not destroyed here, so they must be gone
// before. The checks for null and for a positive handle let it also take down a participant whose
// creation stopped halfway.
void participantDestroy(DDS_DomainParticipantImpl *p) {
    if (p->builtinSubscriber != nullptr)
        subscriberDestroy(p->builtinSubscriber);
    if (p->relay != nullptr)
        listenerRelayStop(p->relay);
    if (p->statusCondition != nullptr)
        conditionDestroy(p->statusCondition);
    // Comes before leaveDomain, which may delete the whole Cyclone domain that this participant
    // belongs to.
    if (p->handle > 0)
        dds_delete(p->handle);
    identityChannelDestroy(p);
    if (p->joinedDomain)
        leaveDomain(p->domainId);
    // The table owns the type codes, as clones made at registration, and each is released here
    // exactly once. Pointers handed out by DDS_DomainParticipant_get_typecode end here too.
    for (auto &entry : p->types)
        glue::deleteType(entry.second.typeCode);
    DDS_DomainParticipantQos_finalize(&p->qos);
    DDS_TopicQos_finalize(&p->defaultTopicQos);
    DDS_PublisherQos_finalize(&p->defaultPublisherQos);
    DDS_SubscriberQos_finalize(&p->defaultSubscriberQos);
    DDS_DataWriterQos_finalize(&p->defaultWriterQos);
    DDS_DataReaderQos_finalize(&p->defaultReaderQos);
    delete p;
}

bool typeCodeKeyed(const DDS_TypeCode *type) {
    return glue::isKeyed(type);
}

} // namespace qel::dds

namespace {

// Copies a QoS out under the participant's mutex, so a concurrent set cannot be seen half done.
// Callers choose `src` before the null check on self runs, so they must pass some valid object
// even when self is null.
template <typename Q>
DDS_ReturnCode_t getDefault(DDS_DomainParticipant *self, const Q &src, Q *out,
                            DDS_ReturnCode_t (*copy)(Q *, const Q *)) {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(out == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    return copy(out, &src);
}

// A null `in` or the sentinel resets the value to its initial state. The sentinel is recognized by
// its address, not its content: a caller's own QoS with equal values goes through the copy. `dst`
// refers into the participant, so callers check self before they form the reference.
template <typename Q>
DDS_ReturnCode_t setDefault(DDS_DomainParticipant *self, Q &dst, const Q *in, const Q *sentinel,
                            DDS_ReturnCode_t (*copy)(Q *, const Q *), DDS_ReturnCode_t (*init)(Q *),
                            DDS_ReturnCode_t (*fini)(Q *)) {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    if (in == nullptr || in == sentinel) {
        // The old value is finalized first, since init starts the object over and would lose what
        // it still held.
        fini(&dst);
        return init(&dst);
    }
    return copy(&dst, in);
}

// Adds the first `octets` of the handle's GUID to one of the participant's ignore sets.
DDS_ReturnCode_t ignore(DDS_DomainParticipant *self, const DDS_InstanceHandle_t *handle,
                        std::set<std::string> DDS_DomainParticipant::*ignored, size_t octets) {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(handle == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(!handle->isValid, return DDS_RETCODE_BAD_PARAMETER);
    // The ignore sets have a mutex of their own, so isIgnored can answer without taking the
    // participant's mutex.
    std::lock_guard<std::mutex> lock(self->ignoredMutex);
    (self->*ignored)
        .insert(std::string(reinterpret_cast<const char *>(handle->keyHash.value), octets));
    // Set while the lock is held and after the insertion, and not cleared here: it lets isIgnored
    // skip the lock as long as nothing was ever ignored.
    self->anyIgnored = true;
    // Goes up with each successful call, even when the handle was in the set already.
    ++self->ignoreGeneration;
    return DDS_RETCODE_OK;
}

// Whether the GUID's participant (its 12-octet prefix) is ignored, or with `orEndpoint` the
// endpoint itself.
DDS_Boolean isIgnored(DDS_DomainParticipant *self, const DDS_GUID_t *guid, bool orEndpoint) {
    if (!self->anyIgnored)
        return DDS_BOOLEAN_FALSE;
    // The keys are raw octets in a string of explicit length, so zero octets inside a GUID count
    // like any others.
    const auto *octets = reinterpret_cast<const char *>(guid->value);
    std::lock_guard<std::mutex> lock(self->ignoredMutex);
    // Ignoring a participant covers its endpoints too: an endpoint whose first 12 octets are in
    // ignoredPrefixes is reported as ignored although its own 16 octets were never added.
    return self->ignoredPrefixes.count(std::string(octets, 12)) > 0 ||
           (orEndpoint && self->ignoredEndpoints.count(std::string(octets, 16)) > 0);
}

} // namespace

extern "C" {

DDS_DomainId_t DDS_DomainParticipant_get_domain_id(DDS_DomainParticipant *self) try {
    // Gives -1 for a null participant, the same value that the boundary returns on an exception.
    return self != nullptr ? self->domainId : -1;
}
QEL_DDS_C_BOUNDARY(-1)

DDS_ReturnCode_t DDS_DomainParticipant_get_qos(DDS_DomainParticipant *self,
                                               struct DDS_DomainParticipantQos *qos) try {
    // The default value only stands in so that no null pointer is dereferenced while the arguments
    // are formed. getDefault then rejects the null self and nothing is copied. The getters for the
    // other defaults below do the same.
    return getDefault(self, self != nullptr ? self->qos : DDS_PARTICIPANT_QOS_DEFAULT_VALUE, qos,
                      DDS_DomainParticipantQos_copy);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DomainParticipant_set_qos(DDS_DomainParticipant *self,
                                               const struct DDS_DomainParticipantQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    // Only the announced, changeable parts may differ.
    DDS_DomainParticipantQos probe;
    // To see whether a fixed policy differs, a copy of the new QoS is given the current user_data,
    // property and participant_name and compared with the current QoS. A request that changes only
    // user_data then compares equal and goes on, while one with another transport mask differs and
    // is refused.
    DDS_DomainParticipantQos_initialize(&probe);
    DDS_DomainParticipantQos_copy(&probe, qos);
    // The probe takes the current changeable parts (from a copy, which gets the probe's).
    DDS_DomainParticipantQos current;
    DDS_DomainParticipantQos_initialize(&current);
    DDS_DomainParticipantQos_copy(&current, &self->qos);
    // Swapping, unlike plain assignment, leaves each buffer with exactly one owner, so both
    // temporaries can be finalized below without releasing anything twice.
    std::swap(probe.user_data, current.user_data);
    std::swap(probe.property, current.property);
    std::swap(probe.participant_name, current.participant_name);
    // The result is kept in a variable so that both temporaries are finalized before either
    // return.
    bool same = DDS_DomainParticipantQos_equals(&probe, &self->qos);
    DDS_DomainParticipantQos_finalize(&current);
    DDS_DomainParticipantQos_finalize(&probe);
    if (!same)
        return DDS_RETCODE_IMMUTABLE_POLICY;
    // Converted from the caller's full QoS, not from the probe, which now holds the old changeable
    // parts.
    dds_qos_t *cq = participantQosToCyclone(*qos);
    if (cq == nullptr)
        return DDS_RETCODE_OUT_OF_RESOURCES;
    dds_return_t rc = dds_set_qos(self->handle, cq);
    dds_delete_qos(cq);
    if (rc < 0)
        return fromCyclone(rc);
    // The stored QoS changes only after Cyclone has accepted the new one, so a refusal leaves the
    // participant reporting its former values.
    return DDS_DomainParticipantQos_copy(&self->qos, qos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DomainParticipant_set_listener(DDS_DomainParticipant *self,
                                                    const struct DDS_DomainParticipantListener *l,
                                                    DDS_StatusMask) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    // The structure is copied, so the caller need not keep it. NULL replaces it by an empty
    // listener.
    self->listener = l != nullptr ? *l : DDS_DomainParticipantListener{};
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DomainParticipant_delete_contained_entities(DDS_DomainParticipant *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::vector<DDS_PublisherImpl *> publishers;
    std::vector<DDS_SubscriberImpl *> subscribers;
    std::vector<DDS_ContentFilteredTopicImpl *> filteredTopics;
    std::vector<DDS_TopicImpl *> topics;
    DDS_SubscriberImpl *builtin = nullptr;
    {
        // The lists are emptied under the lock and destroyed from the local copies. A second call
        // at the same time finds them empty, so no entity is destroyed twice. Registered types
        // stay: only entities are taken.
        std::lock_guard<std::recursive_mutex> lock(self->mutex);
        publishers.swap(self->publishers);
        subscribers.swap(self->subscribers);
        filteredTopics.swap(self->filteredTopics);
        topics.swap(self->topics);
        std::swap(builtin, self->builtinSubscriber);
    }
    // Deleting readers and writers waits for their running listeners, which may take the
    // participant's mutex: all of it happens outside it.
    for (auto it = publishers.rbegin(); it != publishers.rend(); ++it)
        publisherDestroy(*it);
    // Readers and writers go before the topics they use, and each list is walked from its end.
    for (auto it = subscribers.rbegin(); it != subscribers.rend(); ++it)
        subscriberDestroy(*it);
    if (builtin != nullptr)
        subscriberDestroy(builtin);
    // A content-filtered topic is built on a topic, so the filtered ones go first.
    for (auto it = filteredTopics.rbegin(); it != filteredTopics.rend(); ++it)
        filteredTopicDestroy(*it);
    for (auto it = topics.rbegin(); it != topics.rend(); ++it)
        topicDestroy(*it);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DomainParticipant_register_type_code(DDS_DomainParticipant *self,
                                                          const char *type_name,
                                                          const DDS_TypeCode *type) try {
    DDSLog_precondition(self == nullptr || type_name == nullptr || type == nullptr,
                        return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    // Registering the same type again under one name succeeds and keeps the first clone. A
    // different type under that name is refused, since topics may already rely on the registered
    // one.
    auto it = self->types.find(type_name);
    if (it != self->types.end()) {
        switch (glue::typesMatch(it->second.typeCode, type)) {
        case glue::TypeMatch::same:
            return DDS_RETCODE_OK;
        case glue::TypeMatch::different:
            return DDS_RETCODE_PRECONDITION_NOT_MET;
        // The comparison could not be decided, so neither success nor a mismatch is claimed and
        // the caller gets an out-of-resources code.
        case glue::TypeMatch::unknown:
            break;
        }
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    QelRegisteredType reg;
    // Set before the clone is made: if this allocation throws, there is no type code to release
    // yet.
    reg.name = type_name;
    // The participant keeps a clone of its own, so the caller's type code may go away after the
    // call.
    reg.typeCode = glue::cloneType(type);
    DDSLog_precondition(reg.typeCode == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    try {
        // Once inserted, the clone belongs to the table. If the insertion runs out of memory
        // nothing else refers to it, so it is released before the exception goes on to the
        // boundary, which turns it into a return code.
        self->types.emplace(type_name, reg);
    } catch (const std::bad_alloc &) {
        glue::deleteType(reg.typeCode);
        throw;
    }
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DomainParticipant_register_type(DDS_DomainParticipant *self,
                                                     const char *type_name,
                                                     const struct PRESTypePlugin *plugin,
                                                     void *) try {
    // Only the plug-in is checked here, as its fields are read next. A null self or type_name is
    // caught by DDS_DomainParticipant_register_type_code, which is why the message below still has
    // to allow for a null name.
    DDSLog_precondition(plugin == nullptr || plugin->typeCode == nullptr ||
                            plugin->getKeyKindFnc == nullptr,
                        return DDS_RETCODE_BAD_PARAMETER);
    // This layer keys samples by their type code: a table that says otherwise would be keyed
    // differently than it asks.
    if ((plugin->getKeyKindFnc() != PRES_TYPEPLUGIN_NO_KEY) != typeCodeKeyed(plugin->typeCode)) {
        DDSLog_exception(QEL_LOG_ANY_ss, "the type plug-in's key kind does not match its type: ",
                         type_name != nullptr ? type_name : "");
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    // Only the type code is passed on; the plug-in table itself is not stored.
    return DDS_DomainParticipant_register_type_code(self, type_name, plugin->typeCode);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DomainParticipant_unregister_type(DDS_DomainParticipant *self,
                                                       const char *type_name) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(type_name == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    auto it = self->types.find(type_name);
    if (it == self->types.end())
        return DDS_RETCODE_BAD_PARAMETER;
    // A type stays registered while a topic in the participant's list carries its name, because
    // the type code is deleted below.
    for (auto *t : self->topics)
        DDSLog_precondition(t->typeName == type_name, return DDS_RETCODE_PRECONDITION_NOT_MET);
    glue::deleteType(it->second.typeCode);
    self->types.erase(it);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

const DDS_TypeCode *DDS_DomainParticipant_get_typecode(DDS_DomainParticipant *self,
                                                       const char *type_name) try {
    DDSLog_precondition(self == nullptr, return nullptr);
    DDSLog_precondition(type_name == nullptr, return nullptr);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    auto it = self->types.find(type_name);
    // The pointer refers to the participant's own clone. The caller must not delete it, nor use it
    // after the type is unregistered or the participant destroyed: the lock covers the lookup
    // only.
    return it != self->types.end() ? it->second.typeCode : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_DomainParticipant_get_default_topic_qos(DDS_DomainParticipant *self,
                                                             struct DDS_TopicQos *qos) try {
    return getDefault(self, self ? self->defaultTopicQos : DDS_TOPIC_QOS_DEFAULT_VALUE, qos,
                      DDS_TopicQos_copy);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DomainParticipant_set_default_topic_qos(DDS_DomainParticipant *self,
                                                             const struct DDS_TopicQos *qos) try {
    // Checked here as well as in setDefault, because the next line already forms a reference to a
    // member of self.
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    return setDefault(self, self->defaultTopicQos, qos, DDS_TOPIC_QOS_DEFAULT, DDS_TopicQos_copy,
                      DDS_TopicQos_initialize, DDS_TopicQos_finalize);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DomainParticipant_get_default_publisher_qos(DDS_DomainParticipant *self,
                                                                 struct DDS_PublisherQos *qos) try {
    return getDefault(self, self ? self->defaultPublisherQos : DDS_PUBLISHER_QOS_DEFAULT_VALUE, qos,
                      DDS_PublisherQos_copy);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DomainParticipant_get_default_subscriber_qos(DDS_DomainParticipant *self,
                                                 struct DDS_SubscriberQos *qos) try {
    return getDefault(self, self ? self->defaultSubscriberQos : DDS_SUBSCRIBER_QOS_DEFAULT_VALUE,
                      qos, DDS_SubscriberQos_copy);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DomainParticipant_get_default_datawriter_qos(DDS_DomainParticipant *self,
                                                 struct DDS_DataWriterQos *qos) try {
    return getDefault(self, self ? self->defaultWriterQos : DDS_DATAWRITER_QOS_DEFAULT_VALUE, qos,
                      DDS_DataWriterQos_copy);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DomainParticipant_set_default_datawriter_qos(DDS_DomainParticipant *self,
                                                 const struct DDS_DataWriterQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    return setDefault(self, self->defaultWriterQos, qos, DDS_DATAWRITER_QOS_DEFAULT,
                      DDS_DataWriterQos_copy, DDS_DataWriterQos_initialize,
                      DDS_DataWriterQos_finalize);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DomainParticipant_get_default_datareader_qos(DDS_DomainParticipant *self,
                                                 struct DDS_DataReaderQos *qos) try {
    return getDefault(self, self ? self->defaultReaderQos : DDS_DATAREADER_QOS_DEFAULT_VALUE, qos,
                      DDS_DataReaderQos_copy);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DomainParticipant_set_default_datareader_qos(DDS_DomainParticipant *self,
                                                 const struct DDS_DataReaderQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    return setDefault(self, self->defaultReaderQos, qos, DDS_DATAREADER_QOS_DEFAULT,
                      DDS_DataReaderQos_copy, DDS_DataReaderQos_initialize,
                      DDS_DataReaderQos_finalize);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DomainParticipant_ignore_participant(DDS_DomainParticipant *self,
                                                          const DDS_InstanceHandle_t *handle) try {
    // The handle carries a 16-octet GUID, of which the last four octets name the entity within its
    // participant. Dropping them makes the entry match everything that participant owns.
    return ignore(self, handle, &DDS_DomainParticipant::ignoredPrefixes, 12);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DomainParticipant_ignore_publication(DDS_DomainParticipant *self,
                                                          const DDS_InstanceHandle_t *handle) try {
    return ignore(self, handle, &DDS_DomainParticipant::ignoredEndpoints, 16);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DomainParticipant_ignore_subscription(DDS_DomainParticipant *self,
                                                           const DDS_InstanceHandle_t *handle) try {
    // Readers and writers share one set. Their GUIDs differ, so entries cannot be confused, and
    // DDS_DomainParticipant_is_endpoint_ignored needs no word on which kind it is asked about.
    return DDS_DomainParticipant_ignore_publication(self, handle);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_Boolean DDS_DomainParticipant_is_endpoint_ignored(DDS_DomainParticipant *self,
                                                      const DDS_GUID_t *guid) try {
    // isIgnored reads both pointers without checking them, so they are tested here; a null one
    // counts as not ignored.
    DDSLog_precondition(self == nullptr, return DDS_BOOLEAN_FALSE);
    DDSLog_precondition(guid == nullptr, return DDS_BOOLEAN_FALSE);
    return isIgnored(self, guid, true);
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_Boolean DDS_DomainParticipant_is_participant_ignored(DDS_DomainParticipant *self,
                                                         const DDS_GUID_t *guid) try {
    DDSLog_precondition(self == nullptr, return DDS_BOOLEAN_FALSE);
    DDSLog_precondition(guid == nullptr, return DDS_BOOLEAN_FALSE);
    // Only the 12-octet prefix is compared, so a participant is not reported as ignored because
    // one of its endpoints is.
    return isIgnored(self, guid, false);
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

} // extern "C"
