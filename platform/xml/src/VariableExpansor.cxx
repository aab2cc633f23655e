/*
 * Replaces references of the form $(NAME) in an element's attributes and in its direct text and
 * CDATA children. Values come from the environment, then the dictionary, then the callback, and
 * the first hit wins. Initialization sets the expand function as the visit callback of the
 * embedded visitor, which handles one element per call and does not descend to child elements. New
 * values are collected first and written once every reference has been resolved.
 */
#include "xml/VariableExpansor.h"

#include "Dom.hpp"
#include "xml/Messages.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qel::xml;

// Each value other than ok makes expandText stop at once and is turned into a message by report.
enum class Expansion { ok, undefined, malformed, invalidValue, tooLong };

// How much one text may grow by expansion: values that hold references expanded earlier would
// otherwise grow exponentially with the number of chained definitions.
constexpr std::size_t kMaxGrowth = std::size_t(1) << 20;

// An environment variable that is set but empty counts as found and hides the other two sources.
// Either callback may be null and is then passed over.
const char *lookUpVariable(QELXMLUTILSVariableExpansor *self, const std::string &name) {
    if (const char *value = std::getenv(name.c_str())) {
        return value;
    }
    if (self->_dictionaryLookUp != nullptr) {
        if (const char *value = self->_dictionaryLookUp(self->_dictionary, name.c_str())) {
            return value;
        }
    }
    if (self->_getVarValue != nullptr) {
        return self->_getVarValue(self, name.c_str());
    }
    return nullptr;
}

// Expands every "$(NAME)" of `in`; on failure `problem` holds the name or the text at fault.
Expansion expandText(QELXMLUTILSVariableExpansor *self, const std::string &in, std::string &out,
                     std::string &problem) {
    // The caller reuses the same string for several texts, so leftovers must go.
    out.clear();
    std::size_t i = 0;
    while (i < in.size()) {
        // A dollar sign without an opening parenthesis is ordinary text.
        if (in[i] != '$' || i + 1 >= in.size() || in[i + 1] != '(') {
            out += in[i++];
            continue;
        }
        const std::size_t close = in.find(')', i + 2);
        // A reference without closing parenthesis or with an empty name is malformed. The name
        // ends at the first closing parenthesis, so references can't be nested.
        if (close == std::string::npos || close == i + 2) {
            problem = in;
            return Expansion::malformed;
        }
        const std::string name = in.substr(i + 2, close - i - 2);
        const char *value = lookUpVariable(self, name);
        if (value == nullptr) {
            problem = name;
            return Expansion::undefined;
        }
        if (!isValidXmlText(value)) {
            problem = name;
            return Expansion::invalidValue;
        }
        // The value is appended and not scanned again, so a reference inside it stays as text. For
        // a$(X)b with X set to 1, the name is taken from index 3, reading resumes at index 5 and
        // the result is a1b.
        out += value;
        if (out.size() > in.size() + kMaxGrowth) {
            problem = name;
            return Expansion::tooLong;
        }
        i = close + 1;
    }
    return Expansion::ok;
}

// Returns true for ok and logs nothing; otherwise logs the element's file and line with the
// problem and returns false.
bool report(Expansion result, const xmlNode *element, const std::string &problem) {
    if (result == Expansion::ok) {
        return true;
    }
    const std::string file = sourceForMessage(element);
    const int line = lineNumber(element);
    if (result == Expansion::undefined) {
        QELXML_ERROR(QELXMLUTILS_LOG_EXPANSOR_UNDEFINED_VARIABLE_sds, file.c_str(), line,
                     problem.c_str());
    } else if (result == Expansion::malformed) {
        QELXML_ERROR(QELXMLUTILS_LOG_EXPANSOR_MALFORMED_REFERENCE_sds, file.c_str(), line,
                     problem.c_str());
    } else if (result == Expansion::invalidValue) {
        QELXML_ERROR(QELXMLUTILS_LOG_PARSER_ERROR_sds, file.c_str(), line,
                     ("the value of variable \"" + problem + "\" is not valid XML text").c_str());
    } else {
        QELXML_ERROR(
            QELXMLUTILS_LOG_PARSER_ERROR_sds, file.c_str(), line,
            ("the expansion of variable \"" + problem + "\" makes the text too long").c_str());
    }
    return false;
}

int expandElement(QELXMLUTILSVariableExpansor *self, xmlNodePtr element) {
    // Everything is expanded first and applied only when all of it succeeded.
    std::vector<std::pair<xmlAttrPtr, std::string>> attributes;
    std::vector<std::pair<xmlNodePtr, std::string>> texts;
    std::string expanded;
    std::string problem;
    for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next) {
        const std::string value = attributeValue(attr);
        if (value.find("$(") == std::string::npos) {
            continue;
        }
        // The problem is passed by reference, so report reads what expandText has just written,
        // whatever the order in which the arguments are evaluated.
        if (!report(expandText(self, value, expanded, problem), element, problem)) {
            return 0;
        }
        attributes.emplace_back(attr, expanded);
    }
    // Each text or CDATA node is expanded on its own, so a reference must not be split across two
    // nodes.
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
        if ((child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) ||
            child->content == nullptr) {
            continue;
        }
        const std::string value = str(child->content);
        if (value.find("$(") == std::string::npos) {
            continue;
        }
        if (!report(expandText(self, value, expanded, problem), element, problem)) {
            return 0;
        }
        texts.emplace_back(child, expanded);
    }
    for (auto &[attr, value] : attributes) {
        if (!setAttributeValue(attr, value.c_str())) {
            QELXML_ERROR(QEL_LOG_ANY_FAILURE_s, "set expanded attribute");
            return 0;
        }
    }
    for (auto &[text, value] : texts) {
        // On text and CDATA nodes this stores the string literally, so an ampersand in a value is
        // not read as markup.
        xmlNodeSetContent(text, xstr(value.c_str()));
    }
    return 1;
}

} // namespace

extern "C" {

int QELXMLUTILSVariableExpansor_initialize(
    struct QELXMLUTILSVariableExpansor *self, const void *dictionary,
    QELXMLUTILSDictionary_LookUpFnc dictionaryLookUp,
    QELXMLUTILSVariableExpansor_GetVarValueFnc getVarValue) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    // The visitor data points to the expansor itself, so the struct must stay at its address while
    // it is in use. The dictionary is kept as a pointer and must live as long.
    self->_parent.visitorData = self;
    self->_parent.visit = QELXMLUTILSVariableExpansor_expand;
    self->_dictionary = dictionary;
    self->_dictionaryLookUp = dictionaryLookUp;
    self->_getVarValue = getVarValue;
    return 1;
}
QEL_XML_C_BOUNDARY(0)

void QELXMLUTILSVariableExpansor_finalize(struct QELXMLUTILSVariableExpansor *self) try {
    // Resets the fields, including the visitor callback, and frees nothing. Null is accepted.
    if (self != nullptr) {
        *self = QELXMLUTILSVariableExpansor{};
    }
}
QEL_XML_C_BOUNDARY()

int QELXMLUTILSVariableExpansor_expand(void *self, QELXMLUTILSObject *element) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    QELXML_PRECONDITION_NULL(element, return 0);
    try {
        // The untyped pointer must be the expansor that initialize stored as visitor data.
        return expandElement(static_cast<QELXMLUTILSVariableExpansor *>(self), toNode(element));
    } catch (...) {
        QELXML_ERROR(QEL_LOG_ANY_FAILURE_s, "variable expansion");
        return 0;
    }
}
QEL_XML_C_BOUNDARY(0)

} // extern "C"
