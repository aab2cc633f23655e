// Collects the errors libxml2 and libxslt report while one operation runs, so that they can be
// logged once with the file and line they concern.
#ifndef xml_src_Errors_hpp
#define xml_src_Errors_hpp

#include <libxml/xmlerror.h>

#include <functional>
#include <string>
#include <vector>

namespace qel::xml {

struct XmlError {
    std::string file;
    int line = 0;
    std::string message;
    const void *node = nullptr; // the libxml2 node the error is about, when known
};

class ErrorCollector {
public:
    // Installs itself as the calling thread's libxml2 error handler until destroyed.
    ErrorCollector();
    ~ErrorCollector();
    ErrorCollector(const ErrorCollector &) = delete;
    ErrorCollector &operator=(const ErrorCollector &) = delete;

    static void onStructuredError(void *collector, xmlErrorPtr error);
    static void onGenericError(void *collector, const char *format, ...)
        __attribute__((format(printf, 2, 3)));

    void add(XmlError error);
    // Appends formatted text; a newline ends one message.
    void appendText(const std::string &text);

    std::vector<XmlError> errors;
    // Where errors that name a node get their file and line; by default the node's own.
    std::function<void(XmlError &)> locate;

    // Logs every error (at most a screenful) with `defaultFile` for those without a file.
    void log(const char *defaultFile) const;
    // Every message, those without a newline at the end included.
    std::vector<std::string> messages() const;
    // All messages joined by "; ".
    std::string summary() const;

private:
    std::string pending_;
    xmlStructuredErrorFunc previousStructured_;
    void *previousStructuredContext_;
    xmlGenericErrorFunc previousGeneric_;
    void *previousGenericContext_;
};

} // namespace qel::xml

#endif // xml_src_Errors_hpp
