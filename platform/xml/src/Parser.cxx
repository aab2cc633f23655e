/*
 * Turns XML text or files into element trees with libxml2, and merges or frees such trees. Files
 * are read whole into memory and strings are joined from their pieces; both then go through
 * parseText, which parses, puts back large line numbers and normalizes the tree. For a list of
 * files the first root stays, and the child elements of the later roots are copied below it.
 * Callers get the root element of the resulting document, or null when a step fails.
 */
#include "xml/Parser.h"

#include "Dom.hpp"
#include "Errors.hpp"
#include "Libraries.hpp"
#include "xml/Messages.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace qel::xml {

namespace {

// No entity substitution, no DTD loading, no network: a configuration file cannot make the
// parser read other files. Line numbers are kept beyond 65,535.
constexpr int kParseOptions =
    XML_PARSE_BIG_LINES | XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOCDATA;

// Lines libxml2 cannot store in its elements (it keeps 65,535 at most and otherwise derives
// the line from an element's first text), noted as the parser creates each element.
struct BigLines {
    // The node pointers are borrowed from the document being parsed. parseText uses them up before
    // it hands the document on.
    std::vector<std::pair<xmlNodePtr, int>> lines;
    bool failed = false;
};
// Set only around the xmlCtxtReadMemory call in parseText: the callback receives the parser
// context and has no parameter of its own for the collector. Being per thread, it keeps parallel
// parses apart.
thread_local BigLines *t_bigLines = nullptr;

// Takes the place of libxml2's own handler in the parser's SAX table, lets that handler do its
// work and then notes the line if it is too large to be stored.
void startElement(void *context, const xmlChar *localName, const xmlChar *prefix,
                  const xmlChar *uri, int namespaceCount, const xmlChar **namespaces,
                  int attributeCount, int defaultedCount, const xmlChar **attributes) {
    // Has to run first: it creates the element and makes it parser->node, which is read below.
    xmlSAX2StartElementNs(context, localName, prefix, uri, namespaceCount, namespaces,
                          attributeCount, defaultedCount, attributes);
    auto *parser = static_cast<xmlParserCtxtPtr>(context);
    if (t_bigLines != nullptr && parser->node != nullptr && parser->input != nullptr &&
        parser->input->line >= 65535) {
        // The caller is C code of libxml2, which an exception must not pass through. The flag
        // carries the failure to parseText instead.
        try {
            t_bigLines->lines.emplace_back(parser->node, parser->input->line);
        } catch (...) {
            t_bigLines->failed = true;
        }
    }
}

// Returns a document that the caller must free, or null. A null path means the text came from a
// string; otherwise the path serves for messages and as the document's source.
xmlDocPtr parseText(const std::string &text, const char *path, bool refuseDtd) {
    // xmlCtxtReadMemory takes the length as an int, so a larger size would not survive the cast
    // below.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        QELXML_ERROR(QELXMLUTILS_LOG_PARSER_ERROR_sds, path != nullptr ? path : "(string)", 0,
                     "document too large");
        return nullptr;
    }
    ErrorCollector errors;
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (parser == nullptr || parser->sax == nullptr) {
        // Serves both cases, since libxml2 ignores a null context here.
        xmlFreeParserCtxt(parser);
        QELXML_ERROR(QEL_LOG_CREATION_FAILURE_s, "XML parser");
        return nullptr;
    }
    // The handler table belongs to this parser context, so other parsers in the process keep the
    // standard handler.
    parser->sax->startElementNs = startElement;
    BigLines bigLines;
    t_bigLines = &bigLines;
    xmlDocPtr doc = xmlCtxtReadMemory(parser, text.data(), static_cast<int>(text.size()), path,
                                      nullptr, kParseOptions);
    // Cleared before bigLines goes out of scope, or the pointer would dangle.
    t_bigLines = nullptr;
    // The document does not belong to the context and outlives it.
    xmlFreeParserCtxt(parser);
    if (doc == nullptr || xmlDocGetRootElement(doc) == nullptr) {
        // Gives the log at least one message when the parser itself reported nothing.
        if (errors.errors.empty()) {
            errors.appendText("no root element\n");
        }
        errors.log(path);
        xmlFreeDoc(doc);
        return nullptr;
    }
    // Freed on every way out but the last, an exception included.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> held(doc, freeDocument);
    if (bigLines.failed) {
        // An element whose line could not be noted would report another line.
        QELXML_ERROR(QEL_LOG_ANY_FAILURE_s, "keep line numbers");
        return nullptr;
    }
    for (const auto &[node, line] : bigLines.lines) {
        NodeInfo *info = getOrCreateInfo(node);
        if (info == nullptr) {
            // Without it the element would report another line.
            QELXML_ERROR(QEL_LOG_ANY_FAILURE_s, "keep line numbers");
            return nullptr;
        }
        info->line = line;
    }
    // libxml2 creates the internal subset for a DOCTYPE declaration even if it has no bracketed
    // part, so both forms are caught.
    if (refuseDtd && doc->intSubset != nullptr) {
        QELXML_ERROR(QELXMLUTILS_LOG_PARSER_ERROR_sds, path != nullptr ? path : "(string)", 0,
                     "a document type declaration is not accepted here");
        return nullptr;
    }
    if (path != nullptr) {
        // The path as given, not as a URI, is the source of the elements.
        xmlFree(const_cast<xmlChar *>(doc->URL));
        // A copy made by libxml2's allocator, because xmlFreeDoc releases the URL along with the
        // document.
        doc->URL = xmlStrdup(xstr(path));
    }
    if (!normalize(xmlDocGetRootElement(doc), text.size())) {
        return nullptr;
    }
    // Gives up ownership without freeing; from here the document belongs to the caller.
    return held.release();
}

void logFileError(const std::string &path, const char *what) {
    QELXML_ERROR(QELXMLUTILS_LOG_PARSER_ERROR_sds, path.c_str(), 0, what);
}

// Reads a whole configuration file. Only a regular file of at most QELXMLUTILS_FILE_SIZE_MAX
// bytes: a device or a growing file would exhaust memory, and the open does not block, which it
// would on a FIFO without a writer.
bool readFile(const std::string &path, std::string &text) {
    // O_CLOEXEC keeps the descriptor out of programs that another thread may start meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            QELXML_ERROR(QELXMLUTILS_LOG_PARSER_FILE_NOT_FOUND_s, path.c_str());
        } else {
            logFileError(path, (std::string("cannot open: ") + std::strerror(errno)).c_str());
        }
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status = {};
    // Asks the open descriptor, not the path, so the checks hold for the very file that is read
    // even if the path is replaced in between.
    if (::fstat(fd, &status) != 0) {
        logFileError(path, (std::string("cannot read: ") + std::strerror(errno)).c_str());
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        logFileError(path, "is a directory, not a file");
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        logFileError(path, "is not a regular file");
        return false;
    }
    // A file of exactly the limit is still accepted.
    if (status.st_size > QELXMLUTILS_FILE_SIZE_MAX) {
        logFileError(path, ("is larger than the limit of " +
                            std::to_string(QELXMLUTILS_FILE_SIZE_MAX) + " bytes")
                               .c_str());
        return false;
    }
    // One byte more than the file had: a file that grew since is refused, not read on.
    text.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t got = 0;
    // A read may deliver less than asked for, hence the loop. For a file of 100 bytes the buffer
    // has 101: reads of 100 and then 0 bytes end with got at 100, which is accepted, while 101
    // bytes mean the file grew.
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        // A signal came before any data; the same read is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            logFileError(path, (std::string("cannot read: ") + std::strerror(errno)).c_str());
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got > static_cast<std::size_t>(status.st_size)) {
        logFileError(path, "grew while it was read");
        return false;
    }
    // Cuts off the spare byte, and more if the file became shorter since fstat.
    text.resize(got);
    return true;
}

xmlDocPtr parseFile(const std::string &path) {
    std::string text;
    if (!readFile(path, text)) {
        return nullptr;
    }
    return parseText(text, path.c_str(), false);
}

// Splits at semicolons and trims white space around each path; blanks inside a path stay and empty
// entries vanish. "a.xml; ;b c.xml " gives "a.xml" and "b c.xml".
std::vector<std::string> splitUrlGroup(const char *list) {
    std::vector<std::string> paths;
    std::string current;
    auto flush = [&] {
        const auto begin = current.find_first_not_of(" \t\r\n");
        if (begin != std::string::npos) {
            const auto end = current.find_last_not_of(" \t\r\n");
            paths.push_back(current.substr(begin, end - begin + 1));
        }
        current.clear();
    };
    for (const char *p = list; *p != '\0'; ++p) {
        if (*p == ';') {
            flush();
        } else {
            current += *p;
        }
    }
    // The last path has no semicolon after it.
    flush();
    return paths;
}

// Copies the child elements of `from` below `to`; on failure removes what was added.
bool appendChildren(xmlNodePtr to, const xmlNode *from) {
    // The list is complete before the first copy is added, so the walk does not depend on changes
    // to the tree.
    std::vector<const xmlNode *> children;
    for (xmlNodePtr child = firstElementChild(from); child != nullptr;
         child = nextElementSibling(child)) {
        children.push_back(child);
    }
    std::vector<xmlNodePtr> added;
    for (const xmlNode *child : children) {
        xmlNodePtr copy = copyAsChild(to, child);
        if (copy == nullptr) {
            for (xmlNodePtr node : added) {
                freeElement(node);
            }
            return false;
        }
        added.push_back(copy);
    }
    return true;
}

// The root element of the document the texts make together.
QELXMLUTILSObject *parsePieces(const char *const *texts, int count, bool refuseDtd) {
    ensureLibraries();
    try {
        std::string text;
        if (!joinPieces(texts, count, text)) {
            QELXML_ERROR(QEL_LOG_BAD_PARAMETER_s, "texts");
            return nullptr;
        }
        xmlDocPtr doc = parseText(text, nullptr, refuseDtd);
        return doc != nullptr ? toObject(xmlDocGetRootElement(doc)) : nullptr;
    } catch (...) {
        QELXML_ERROR(QEL_LOG_ANY_FAILURE_s, "parse XML string");
        return nullptr;
    }
}

} // namespace

} // namespace qel::xml

using namespace qel::xml;

extern "C" {

QELXMLUTILSObject *QELXMLUTILSParser_parseUrlGroupList(const char *urlGroupList) try {
    QELXML_PRECONDITION_NULL(urlGroupList, return nullptr);
    ensureLibraries();
    // Declared outside the inner try so that its handler can free what was merged so far.
    xmlDocPtr result = nullptr;
    try {
        const std::vector<std::string> paths = splitUrlGroup(urlGroupList);
        if (paths.empty()) {
            QELXML_ERROR(QELXMLUTILS_LOG_PARSER_EMPTY_URL_GROUP_s, urlGroupList);
            return nullptr;
        }
        for (const std::string &path : paths) {
            xmlDocPtr doc = parseFile(path);
            if (doc == nullptr) {
                // One bad file fails the whole group; no partly merged document is returned.
                freeDocument(result);
                return nullptr;
            }
            if (result == nullptr) {
                result = doc;
                continue;
            }
            // Attributes on the root of a later file are not carried over, only its child
            // elements.
            const bool merged =
                appendChildren(xmlDocGetRootElement(result), xmlDocGetRootElement(doc));
            // The children were copied, so this document is no longer needed whether or not the
            // merge worked.
            freeDocument(doc);
            if (!merged) {
                QELXML_ERROR(QEL_LOG_ANY_FAILURE_ss, "merge file ", path.c_str());
                freeDocument(result);
                return nullptr;
            }
        }
        return toObject(xmlDocGetRootElement(result));
    } catch (...) {
        QELXML_ERROR(QEL_LOG_ANY_FAILURE_ss, "parse URL group ", urlGroupList);
        freeDocument(result);
        return nullptr;
    }
}
QEL_XML_C_BOUNDARY(nullptr)

QELXMLUTILSObject *QELXMLUTILSParser_parseStringArray(const char *const *texts, int count) try {
    QELXML_PRECONDITION_NULL(texts, return nullptr);
    // The macro takes the condition to refuse, not the one to require.
    QELXML_PRECONDITION(count <= 0, return nullptr);
    return parsePieces(texts, count, false);
}
QEL_XML_C_BOUNDARY(nullptr)

QELXMLUTILSObject *QELXMLUTILSParser_parseStringWithoutDtd(const char *text) try {
    QELXML_PRECONDITION_NULL(text, return nullptr);
    return parsePieces(&text, 1, true);
}
QEL_XML_C_BOUNDARY(nullptr)

QELXMLUTILSObject *QELXMLUTILSParser_parseString(const char *text) try {
    QELXML_PRECONDITION_NULL(text, return nullptr);
    return QELXMLUTILSParser_parseStringArray(&text, 1);
}
QEL_XML_C_BOUNDARY(nullptr)

int QELXMLUTILSParser_mergeRoot(QELXMLUTILSObject *root, const QELXMLUTILSObject *newRoot) try {
    QELXML_PRECONDITION_NULL(root, return 0);
    QELXML_PRECONDITION_NULL(newRoot, return 0);
    // Merging a root into itself would double its children.
    QELXML_PRECONDITION(root == newRoot, return 0);
    try {
        // The children are copied, so newRoot stays with the caller.
        if (!appendChildren(toNode(root), toNode(newRoot))) {
            QELXML_ERROR(QEL_LOG_ANY_FAILURE_s, "merge root");
            return 0;
        }
        return 1;
    } catch (...) {
        QELXML_ERROR(QEL_LOG_ANY_FAILURE_s, "merge root");
        return 0;
    }
}
QEL_XML_C_BOUNDARY(0)

void QELXMLUTILSParser_freeDom(QELXMLUTILSObject *element) try { freeElement(toNode(element)); }
QEL_XML_C_BOUNDARY()

} // extern "C"
