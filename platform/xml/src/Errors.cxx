/*
 * Gathers what libxml2 reports on one thread into a list of errors while a collector object
 * exists. Structured reports arrive complete and go through add, while printf-style reports come
 * in fragments that appendText holds in pending_ until a newline ends the message. The logging and
 * joining functions therefore read both the list and the unfinished rest. Construction replaces
 * the thread's handlers and destruction puts the earlier ones back, so nested collectors must be
 * destroyed in reverse order.
 */
#include "Errors.hpp"

#include "Dom.hpp"
#include "xml/Messages.h"

#include <libxml/globals.h>

#include <cstdarg>
#include <cstdio>

namespace qel::xml {

namespace {

constexpr std::size_t kMaxLoggedErrors = 20;

// Null gives an empty string, and "bad tag \n" becomes "bad tag"; only newlines and spaces at the
// end are cut.
std::string trimmed(const char *text) {
    std::string result = text != nullptr ? text : "";
    while (!result.empty() && (result.back() == '\n' || result.back() == ' ')) {
        result.pop_back();
    }
    return result;
}

} // namespace

// The initializers must save the current handlers before the body replaces them, or the destructor
// would have nothing to restore.
ErrorCollector::ErrorCollector()
    : previousStructured_(xmlStructuredError),
      previousStructuredContext_(xmlStructuredErrorContext), previousGeneric_(xmlGenericError),
      previousGenericContext_(xmlGenericErrorContext) {
    // Both handlers are per thread in libxml2, so concurrent operations do not mix errors.
    xmlSetStructuredErrorFunc(this, &ErrorCollector::onStructuredError);
    xmlSetGenericErrorFunc(this, &ErrorCollector::onGenericError);
}

ErrorCollector::~ErrorCollector() {
    xmlSetStructuredErrorFunc(previousStructuredContext_, previousStructured_);
    xmlSetGenericErrorFunc(previousGenericContext_, previousGeneric_);
}

void ErrorCollector::onStructuredError(void *collector, xmlErrorPtr error) {
    if (collector == nullptr || error == nullptr) {
        return;
    }
    // This runs inside libxml2's C code, through which no exception may pass.
    try {
        XmlError entry;
        // The strings are copied because libxml2 owns the error and may reuse it after the
        // callback.
        entry.file = error->file != nullptr ? error->file : "";
        entry.line = error->line;
        entry.message = trimmed(error->message);
        entry.node = error->node;
        static_cast<ErrorCollector *>(collector)->add(std::move(entry));
    } catch (...) {
        // Out of memory while reporting: the operation fails anyway.
    }
}

void ErrorCollector::onGenericError(void *collector, const char *format, ...) {
    if (collector == nullptr || format == nullptr) {
        return;
    }
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // At most 1023 characters are kept, plus the terminating zero.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    try {
        static_cast<ErrorCollector *>(collector)->appendText(buffer);
    } catch (...) {
    }
}

void ErrorCollector::add(XmlError error) {
    // The callback can fill in file and line only here, before the entry is stored.
    if (error.node != nullptr && locate) {
        locate(error);
    }
    errors.push_back(std::move(error));
}

void ErrorCollector::appendText(const std::string &text) {
    pending_ += text;
    std::size_t newline;
    // With "a\nb" the entry "a" is stored and "b" waits; a later "c\n" then completes "bc". Blank
    // lines are dropped.
    while ((newline = pending_.find('\n')) != std::string::npos) {
        std::string message = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        if (!message.empty()) {
            XmlError entry;
            entry.message = std::move(message);
            errors.push_back(std::move(entry));
        }
    }
}

void ErrorCollector::log(const char *defaultFile) const {
    // The copy lets unfinished text be logged as a last entry without changing this const object.
    std::vector<XmlError> all = errors;
    if (!pending_.empty()) {
        XmlError entry;
        entry.message = pending_;
        all.push_back(std::move(entry));
    }
    std::size_t logged = 0;
    for (const XmlError &error : all) {
        // With 25 errors, 20 are logged and one further message reports the other 5.
        if (logged == kMaxLoggedErrors) {
            QELXML_ERROR(QELXMLUTILS_LOG_PARSER_MORE_ERRORS_d,
                         static_cast<int>(all.size() - kMaxLoggedErrors));
            break;
        }
        const std::string file = !error.file.empty() ? error.file
                                 : (defaultFile != nullptr && *defaultFile != '\0')
                                     ? std::string(defaultFile)
                                     : std::string("(string)");
        QELXML_ERROR(QELXMLUTILS_LOG_PARSER_ERROR_sds, file.c_str(), error.line,
                     error.message.c_str());
        ++logged;
    }
}

std::vector<std::string> ErrorCollector::messages() const {
    std::vector<std::string> result;
    for (const XmlError &error : errors) {
        result.push_back(error.message);
    }
    if (!pending_.empty()) {
        result.push_back(pending_);
    }
    return result;
}

std::string ErrorCollector::summary() const {
    std::string result;
    for (const std::string &message : messages()) {
        // Messages "a" and "b" give "a; b"; no messages give an empty string.
        if (!result.empty()) {
            result += "; ";
        }
        result += message;
    }
    return result;
}

} // namespace qel::xml
