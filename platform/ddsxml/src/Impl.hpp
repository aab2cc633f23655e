// Internal shape of the DDS XML tree and the helpers the parser, QoS and type code share.
#ifndef ddsxml_src_Impl_hpp
#define ddsxml_src_Impl_hpp

#include "dds/Qos.h"
#include "ddsxml/Messages.h"
#include "ddsxml/QosProvider.h"
#include "ddsxml/XmlParser.h"
#include "log/Boundary.hpp"
#include "log/Log.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#define DDSXML_SUBMODULE 0x1u
#define DDSXML_PRECONDITION_NULL(ptr, action)                                                      \
    QELLog_preconditionNull(QEL_LOG_MODULE_XML, DDSXML_SUBMODULE, ptr, action)
#define DDSXML_PRECONDITION(cond, action)                                                          \
    QELLog_precondition(QEL_LOG_MODULE_XML, DDSXML_SUBMODULE, cond, action)
#define DDSXML_ERROR(message, ...)                                                                 \
    QELLog_exception(QEL_LOG_MODULE_XML, DDSXML_SUBMODULE, message, ##__VA_ARGS__)
#define DDSXML_WARN(message, ...)                                                                  \
    QELLog_warn(QEL_LOG_MODULE_XML, DDSXML_SUBMODULE, message, ##__VA_ARGS__)
// Ends the function-try-block of an extern "C" function of the module (see log/Boundary.hpp).
#define QEL_DDSXML_C_BOUNDARY(...)                                                                 \
    QEL_LOG_C_BOUNDARY(QEL_LOG_MODULE_XML, DDSXML_SUBMODULE, __VA_ARGS__)

namespace qel::ddsxml {

enum class ObjKind {
    Root,
    Library,
    Profile,
    Qos,
    Types,
    Module,
    Type,
    Const,
    ConfigVars,
    Extension
};
enum class QosKind { None, Participant, Topic, Publisher, Subscriber, DataWriter, DataReader };

// A QoS record of any kind.
struct AnyQos {
    QosKind kind = QosKind::None;
    union {
        DDS_DomainParticipantQos participant;
        DDS_TopicQos topic;
        DDS_PublisherQos publisher;
        DDS_SubscriberQos subscriber;
        DDS_DataWriterQos writer;
        DDS_DataReaderQos reader;
    };
    explicit AnyQos(QosKind k);
    ~AnyQos();
    AnyQos(const AnyQos &) = delete;
    AnyQos &operator=(const AnyQos &) = delete;
    void *record() { return &participant; }
    bool copyFrom(const void *source);
};

// Keeps the copies of the elements of one parse alive while any object refers to them.
struct Holder {
    QELXMLUTILSObject *document = nullptr;
    ~Holder();
};

QosKind qosKindFromTag(const char *tag);
// Appends `item` to a list for messages: "a, b, c".
void appendToList(std::string &list, const std::string &item);
// The tags of the QoS elements, for messages: "domain_participant_qos, participant_qos, ...".
std::string qosTags();
// An element nothing reads would be a setting accepted and ignored (a misspelt policy leaves the
// entity with other QoS than written): it is refused, naming what may stand in `parent`. False.
bool unknownElement(const QELXMLUTILSObject *element, const QELXMLUTILSObject *parent,
                    const std::string &allowed);

} // namespace qel::ddsxml

struct DDS_XMLExtensionClass {
    std::string tagName;
    DDS_XMLExtensionClass_NewObjectFnc newObject = nullptr;
    DDS_XMLExtensionClass_DeleteObjectFnc deleteObject = nullptr;
    DDS_XMLExtensionClass_OnStartElementFnc onStart = nullptr;
    DDS_XMLExtensionClass_OnEndElementFnc onEnd = nullptr;
    void *classData = nullptr;

    bool readsElements() const { return onStart != nullptr || onEnd != nullptr; }
};

struct DDS_XMLParser {
    std::vector<DDS_XMLExtensionClass *> classes;
};

struct DDS_XMLObject {
    qel::ddsxml::ObjKind kind = qel::ddsxml::ObjKind::Root;
    qel::ddsxml::QosKind qosKind = qel::ddsxml::QosKind::None;
    std::string tag;
    std::string name;
    bool named = false;
    mutable std::string fullyQualifiedName;
    DDS_XMLObject *parent = nullptr;
    std::vector<DDS_XMLObject *> children;
    std::map<std::string, DDS_XMLObject *> index;
    std::shared_ptr<qel::ddsxml::Holder> holder;
    QELXMLUTILSObject *element = nullptr;
    // QoS element: the record kept for the getters, resolved for `qosTopic`.
    std::unique_ptr<qel::ddsxml::AnyQos> qos;
    std::string qosTopic;
    bool qosHasTopic = false;
    // Type objects: the type code built on first use.
    DDS_TypeCode *typeCode = nullptr;
    bool typeBuilding = false;
    // Size of the built type code once expanded (its members' types are copies): nodes and depth.
    size_t typeNodes = 0;
    int typeDepth = 0;
    // Extension objects.
    DDS_XMLExtensionClass *extensionClass = nullptr;
    void *userObject = nullptr;

    ~DDS_XMLObject();
};

namespace qel::ddsxml {

// Links `child` at the end of `parent`'s children (and index when named). False on a name clash.
bool linkChild(DDS_XMLObject *parent, DDS_XMLObject *child);
void unlinkChild(DDS_XMLObject *parent, DDS_XMLObject *child);

// "path:line" helpers for messages.
const char *sourceOf(const QELXMLUTILSObject *element);
int lineOf(const QELXMLUTILSObject *element);
// The element's own text, trimmed.
std::string trimmedText(const QELXMLUTILSObject *element);

// Applies the settings of a QoS element onto a record of its kind; false (logged) on a bad value.
bool applyQosElement(const QELXMLUTILSObject *element, QosKind kind, void *record);
// Resolution of a profile or QoS element for a topic (NULL: none) into an initialized record.
bool resolveProfile(const DDS_XMLObject *profile, QosKind kind, const char *topic, void *record,
                    int depth);
bool resolveQosElement(DDS_XMLObject *qosObject, const char *topic, void *record, int depth,
                       bool useCache = true);
// Checks the base name of a newly parsed profile; false (logged) when it names no profile.
bool checkProfileObject(const DDS_XMLObject *profile);
// Checks the base names and values of a newly parsed QoS object; false (logged) when bad.
bool checkQosObject(DDS_XMLObject *qosObject);

// Type code of a type object; NULL (logged) when the definition is bad.
const DDS_TypeCode *buildTypeCode(DDS_XMLObject *type, struct DDS_XMLContext *context);

} // namespace qel::ddsxml

#endif // ddsxml_src_Impl_hpp
