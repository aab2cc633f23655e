/* Service values and transport ports of the service's DDS participants. */
#include "persistence/service/ServiceParticipantQos.h"

#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileParticipant.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/common/Utils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

// Edits a DomainParticipant QoS in place before it is used to create a participant or to replace a
// running one. PERSISTENCEServiceParticipant_setSpecialQosValues is the entry: it sets fixed
// properties, settles the domain, then runs the TCP and WAN port steps, which either carry values
// over from the running QoS or derive the next free number. The memory between calls is the ports
// struct, so participants that must not collide have to be passed the same struct, initialized
// once beforehand. Malformed port text makes the call return 0.
#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

// Counts characters of the whole configured host:port text, without a terminator; exactly 127 is
// still accepted.
constexpr size_t kPublicAddressMax = 127;

// The transport settings computed per DDS participant that Cyclone cannot take. The TCP server
// port is the DDS layer's to apply: the first participant of a domain on TCP in the process
// listens on it, and the layer says when a participant's port cannot be (Cyclone's TCP transport
// is the domain's, shared by all its participants).
struct UnappliedTransportSetting {
    const char *name;
    // Logged directly after the property name, hence the leading colon in each text.
    const char *why;
};
// Every entry here is looked up by name after the port steps; an entry leads to a warning only
// when the QoS holds that property.
const UnappliedTransportSetting kUnappliedTransportSettings[] = {
    {PERSISTENCE_TCP_PUBLIC_ADDRESS_PROPERTY,
     ": not applied, the value is kept only: Cyclone's TCP transport announces the address and "
     "port it listens on"},
    {PERSISTENCE_WAN_COMM_PORTS_PROPERTY,
     ": not applied, the value is kept only: Cyclone has no WAN transport"},
};

const char *lookup(const DDS_DomainParticipantQos *qos, const char *name) {
    // The returned pointer refers to storage inside the QoS, so callers copy the text before they
    // assert the same property again.
    const DDS_Property_t *p = DDS_PropertyQosPolicyHelper_lookup_property(&qos->property, name);
    return p != nullptr ? p->value : nullptr;
}

bool assertProperty(DDS_DomainParticipantQos *qos, const char *name, const std::string &value,
                    bool propagate) {
    // Asserting adds the property or replaces its value, so calling this for a name already
    // present leaves a single entry.
    return DDS_PropertyQosPolicyHelper_assert_property(
               &qos->property, name, value.c_str(),
               propagate ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE) == DDS_RETCODE_OK;
}

/* A port: decimal digits only, 0 to 65535. */
bool parsePort(const std::string &text, long long *port) {
    // The five-character limit comes before the conversion so that strtoll cannot overflow. It
    // counts leading zeros too: "00080" gives 80, while "000080" is refused, as are signs, blanks
    // and empty text.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *port = std::strtoll(text.c_str(), nullptr, 10);
    // Five digits can still exceed the range: "70000" passes the test above and fails here, with
    // the value already stored in *port. Callers must use it only after a true result.
    return *port <= 65535;
}

/* The first DDS participant keeps a configured port; each further one takes the next. */
long long nextPort(long long configured, long long *last) {
    *last = *last == -1 ? configured : *last + 1;
    // With 7400 configured, successive calls on the same counter give 7400, 7401, 7402. Once the
    // counter has left -1, the configured argument no longer matters.
    return *last;
}

/* Keeps the running participant's value of `name` when it has one. 1 kept, 0 absent, -1 failed. */
int keepOld(DDS_DomainParticipantQos *qos, const DDS_DomainParticipantQos *oldQos,
            const char *name) {
    // A null oldQos means a new participant, which counts as absent, so the caller goes on to
    // compute a value.
    const DDS_Property_t *old =
        oldQos != nullptr ? DDS_PropertyQosPolicyHelper_lookup_property(&oldQos->property, name)
                          : nullptr;
    if (old == nullptr) {
        return 0;
    }
    // The old propagate flag travels with the value, and both override what the new QoS says for
    // this name.
    if (!assertProperty(qos, name, old->value, old->propagate)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE, name);
        return -1;
    }
    return 1;
}

bool configureTcpPorts(PERSISTENCEServiceParticipantPorts *ports, DDS_DomainParticipantQos *qos,
                       const DDS_DomainParticipantQos *oldQos) {
    // When the running QoS has both properties they are copied as a pair and the counters stay
    // untouched, so changing the QoS of a running participant uses up no port number.
    if (oldQos != nullptr && lookup(oldQos, PERSISTENCE_TCP_SERVER_BIND_PORT_PROPERTY) != nullptr &&
        lookup(oldQos, PERSISTENCE_TCP_PUBLIC_ADDRESS_PROPERTY) != nullptr) {
        return keepOld(qos, oldQos, PERSISTENCE_TCP_SERVER_BIND_PORT_PROPERTY) == 1 &&
               keepOld(qos, oldQos, PERSISTENCE_TCP_PUBLIC_ADDRESS_PROPERTY) == 1;
    }
    if (const char *bind = lookup(qos, PERSISTENCE_TCP_SERVER_BIND_PORT_PROPERTY)) {
        long long port = 0;
        if (!parsePort(bind, &port)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_ss, "bad TCP server_bind_port: ", bind);
            return false;
        }
        /* 0 lets the transport choose: nothing to step. */
        if (port > 0) {
            // The counter is an int while nextPort works on long long, so a local copy is stepped
            // and written back. The first participant keeps its configured text as written; only
            // later ones get a rewritten property.
            long long last = ports->_lastTcpPortUsed;
            const bool first = last == -1;
            const long long used = nextPort(port, &last);
            ports->_lastTcpPortUsed = static_cast<int>(last);
            if (!first && !assertProperty(qos, PERSISTENCE_TCP_SERVER_BIND_PORT_PROPERTY,
                                          std::to_string(used), false)) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                                         "TCP server_bind_port property");
                return false;
            }
        }
    }
    const char *address = lookup(qos, PERSISTENCE_TCP_PUBLIC_ADDRESS_PROPERTY);
    if (address == nullptr) {
        return true;
    }
    // Copied because the assert further down replaces the property this text was looked up from.
    const std::string text = address;
    // The last colon separates the port, so a host part that itself contains colons stays whole.
    // An empty host (colon at position 0) is refused below, and an empty port fails in parsePort.
    const size_t colon = text.rfind(':');
    long long port = 0;
    if (text.size() > kPublicAddressMax) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s, "TCP public_address too long");
        return false;
    }
    if (colon == std::string::npos || colon == 0) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "TCP public_address addr. string");
        return false;
    }
    if (!parsePort(text.substr(colon + 1), &port)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "TCP public_address port string");
        return false;
    }
    long long last = ports->_lastTcpPublicPortUsed;
    const bool first = last == -1;
    const long long used = nextPort(port, &last);
    ports->_lastTcpPublicPortUsed = static_cast<int>(last);
    // The host part is kept with its colon and only the number changes: "host:7400" becomes
    // "host:7401" for the second participant. This counter is separate from the bind port's, so
    // the two may start at different numbers.
    if (!first && !assertProperty(qos, PERSISTENCE_TCP_PUBLIC_ADDRESS_PROPERTY,
                                  text.substr(0, colon + 1) + std::to_string(used), false)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                                 "TCP public_address property");
        return false;
    }
    return true;
}

/* One member of the "default" object: absent (true, *present false), an integer port, or bad. */
bool wanMember(const std::string &object, const char *name, bool *present, long long *port) {
    // The capture runs to the next comma, closing brace or blank. A quoted number therefore keeps
    // its quotes and is refused by parsePort, as is a negative or empty one. The name goes into
    // the expression unescaped and must hold no regex characters.
    const std::regex member(std::string("\"") + name + "\"\\s*:\\s*([^,}\\s]*)");
    std::smatch match;
    *present = std::regex_search(object, match, member);
    // When the member is absent the port is left as the caller set it, so *present must be checked
    // before it is used.
    return !*present || parsePort(match[1].str(), port);
}

bool configureWanPorts(PERSISTENCEServiceParticipantPorts *ports, DDS_DomainParticipantQos *qos,
                       const DDS_DomainParticipantQos *oldQos) {
    const int kept = keepOld(qos, oldQos, PERSISTENCE_WAN_COMM_PORTS_PROPERTY);
    // Both outcomes other than absent end the step: 1 means the running value was carried over, -1
    // that asserting it failed.
    if (kept != 0) {
        return kept == 1;
    }
    const char *value = lookup(qos, PERSISTENCE_WAN_COMM_PORTS_PROPERTY);
    if (value == nullptr) {
        return true;
    }
    const std::string text = value;
    // Tested before the default object is searched for, so a value holding both is refused instead
    // of being half applied.
    if (std::regex_search(text, std::regex("\"mappings\"\\s*:"))) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                 "mappings in RTW comms port JSON not supported");
        return false;
    }
    std::smatch match;
    // The object's text ends at the first closing brace, so it is read as flat. Without a default
    // object there is nothing to step and the property stays as configured.
    if (!std::regex_search(text, match, std::regex("\"default\"\\s*:\\s*\\{([^}]*)\\}"))) {
        return true;
    }
    const std::string object = match[1].str();
    bool hasHost = false;
    bool hasPublic = false;
    long long host = 0;
    long long pub = 0;
    if (!wanMember(object, "host", &hasHost, &host)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_PARSE_TEMPLATE, "RTW host port");
        return false;
    }
    if (!wanMember(object, "public", &hasPublic, &pub)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_PARSE_TEMPLATE, "RTW public port");
        return false;
    }
    /* Only the members present are written back: a member never given stays absent. */
    std::string rewritten = "{\"default\":{";
    // Host and public have their own counters. From {"default":{"host":7400,"public":8400}} the
    // first participant gets the same numbers and the second
    // {"default":{"host":7401,"public":8401}}. The new text replaces the whole value, for the
    // first participant too, so other members are not carried along.
    if (hasHost) {
        rewritten += "\"host\":" + std::to_string(nextPort(host, &ports->lastRtwHostPortUsed));
    }
    if (hasPublic) {
        rewritten += std::string(hasHost ? "," : "") +
                     "\"public\":" + std::to_string(nextPort(pub, &ports->lastRtwPublicPortUsed));
    }
    rewritten += "}}";
    if (!assertProperty(qos, PERSISTENCE_WAN_COMM_PORTS_PROPERTY, rewritten, false)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                 PERSISTENCE_WAN_COMM_PORTS_PROPERTY " property");
        return false;
    }
    return true;
}

} // namespace

extern "C" {

// Must run before the first setSpecialQosValues call: the -1 counters mark that no port has been
// handed out. A defaultDomainId of -1 leaves the domain to be settled by that call.
void PERSISTENCEServiceParticipantPorts_initialize(PERSISTENCEServiceParticipantPorts *self,
                                                   DDS_DomainId_t defaultDomainId) {
    *self = {defaultDomainId, -1, -1, -1, -1};
}

// When this returns 0, the properties set up to that point remain in the QoS, and a port counter
// may already have advanced, for example when the bind port was accepted but the public address
// was not.
int PERSISTENCEServiceParticipant_setSpecialQosValues(
    PERSISTENCEServiceParticipantPorts *ports, DDS_DomainParticipantQos *qos,
    const DDS_DomainParticipantQos *oldQos, const PERSISTENCECfgFileApplication *cfgApp,
    const PERSISTENCECfgFileParticipant *cfgParticipant, const char *applicationName) {
    PERSISTENCELog_preconditionNull(SUBMODULE, ports, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, qos, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, cfgApp, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, cfgParticipant, return 0);
    if (!assertProperty(qos, "dds.builtin_type.auto_register", "0", false)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                 "disabling auto registration of builtin types");
        return 0;
    }
    if (!assertProperty(qos,
                        "dds.participant.discovery_config.type_lookup_service."
                        "delay_builtin_sample_until_type_resolution",
                        "1", false)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE, "property");
        return 0;
    }
    // Name and version failures are logged and the setup continues, unlike the property and port
    // failures around them, which return 0.
    if (!PERSISTENCEUtils_setParticipantName(
            qos, applicationName, PERSISTENCECfgFileParticipant_getName(cfgParticipant))) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "set participant name ");
    }
    if (!PERSISTENCEUtils_setServiceVersion(qos)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "set service version");
    }
    // A domain given at initialization wins over the configured participant's. Otherwise the
    // configured one is taken, or 0 when that is -1 as well; later calls find the domain settled
    // and leave it.
    if (ports->defaultDomainId == -1) {
        ports->defaultDomainId = cfgParticipant->domainId != -1 ? cfgParticipant->domainId : 0;
    }
    PERSISTENCEUtils_setServiceKind(qos);
    if (!configureTcpPorts(ports, qos, oldQos)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "configure TCP ports ");
        return 0;
    }
    if (!configureWanPorts(ports, qos, oldQos)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE, "RTW ports");
        return 0;
    }
    // Limited to new participants, so replacing the QoS of a running one does not repeat the
    // warning.
    for (const UnappliedTransportSetting &setting : kUnappliedTransportSettings) {
        if (oldQos == nullptr && lookup(qos, setting.name) != nullptr) {
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_ss, setting.name, setting.why);
        }
    }
    // Without sync configured, the QoS keeps the limit it came with.
    if (cfgApp->sync) {
        qos->resource_limits.contentfilter_property_max_length = 65535;
    }
    return 1;
}

} // extern "C"
