/*
 * Text helpers behind a C interface: shell-style matching of single texts and of separated lists,
 * comparison without regard to case, trimming, and strict parsing of booleans and numbers. The
 * parsers share one convention: they write the result and return 1 only when the whole text, apart
 * from surrounding blanks, is valid; otherwise they return 0 and leave the caller's value
 * untouched. Trimming and letter case use fixed ASCII sets rather than the locale.
 */
#include "reda/String.h"

#include "RedaLog.hpp"

#include "log/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <string>
#include <string_view>

// Callers' flags go to fnmatch unconverted, so the public constants have to equal the platform's.
static_assert(REDA_STRING_FNM_NOESCAPE == FNM_NOESCAPE &&
              REDA_STRING_FNM_PATHNAME == FNM_PATHNAME && REDA_STRING_FNM_PERIOD == FNM_PERIOD);

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Bytes outside A to Z, those of UTF-8 sequences included, pass through unchanged.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The result is a view into the same memory and lives only as long as the text does. All-blank
// text gives an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool iEquals(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (size_t i = 0; i < left.size(); ++i) {
        if (lower(left[i]) != lower(right[i])) {
            return false;
        }
    }
    return true;
}

// One of these characters is enough, even an escaped one or a "[" that is never closed.
bool isPattern(std::string_view text) {
    return text.find_first_of("*?[") != text.npos;
}

bool elementsMatch(const std::string &left, const std::string &right) {
    const bool leftIsPattern = isPattern(left);
    const bool rightIsPattern = isPattern(right);
    // Two patterns do not match each other, even with equal text: "a*" against "a*" gives false.
    if (leftIsPattern && rightIsPattern) {
        return false;
    }
    if (leftIsPattern) {
        // With flags 0 a "*" also matches "/" and a leading period.
        return fnmatch(left.c_str(), right.c_str(), 0) == 0;
    }
    if (rightIsPattern) {
        return fnmatch(right.c_str(), left.c_str(), 0) == 0;
    }
    return left == right;
}

// Calls `visit` with each element of the list, blanks around it removed, stopping when it
// returns true.
template <typename Visit> bool anyElement(const char *list, char separator, Visit visit) {
    std::string_view rest(list);
    for (;;) {
        // For the last element end is npos and substr takes the rest. An empty list therefore
        // still yields one empty element, and "a,,b" yields "a", "" and "b". A '\0' separator
        // makes the whole text one element.
        const size_t end = separator == '\0' ? rest.npos : rest.find(separator);
        if (visit(std::string(trimmed(rest.substr(0, end))))) {
            return true;
        }
        if (end == rest.npos) {
            return false;
        }
        rest.remove_prefix(end + 1);
    }
}

} // namespace

extern "C" {

int REDAString_fnmatch(const char *pattern, const char *text, int flags) try {
    if (pattern == nullptr || text == nullptr) {
        return REDA_STRING_FNM_NOMATCH;
    }
    // fnmatch can also return other nonzero values for errors; callers see them as no match.
    return fnmatch(pattern, text, flags) == 0 ? 0 : REDA_STRING_FNM_NOMATCH;
}
QEL_REDA_C_BOUNDARY(REDA_STRING_FNM_NOMATCH)

int REDAString_isPattern(const char *text) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_STRING, text, return 0);
    return isPattern(text) ? 1 : 0;
}
QEL_REDA_C_BOUNDARY(0)

int REDAString_hasMatchingElement(const char *left, const char *right, char separator) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_STRING, left, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_STRING, right, return 0);
    try {
        // Tries each left element against the right ones until the first hit. With ',' as
        // separator, "red, blue" and "b*" give 1: "red" fails, then "blue" matches.
        return anyElement(left, separator,
                          [&](const std::string &leftElement) {
                              return anyElement(right, separator,
                                                [&](const std::string &rightElement) {
                                                    return elementsMatch(leftElement, rightElement);
                                                });
                          })
                   ? 1
                   : 0;
    } catch (const std::bad_alloc &) {
        // Running out of memory reads as no match.
        return 0;
    }
}
QEL_REDA_C_BOUNDARY(0)

int REDAString_strToBoolean(const char *text, int *value) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_STRING, text, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_STRING, value, return 0);
    const std::string_view word = trimmed(text);
    if (word == "1" || iEquals(word, "true") || iEquals(word, "yes")) {
        *value = 1;
        return 1;
    }
    if (word == "0" || iEquals(word, "false") || iEquals(word, "no")) {
        *value = 0;
        return 1;
    }
    return 0;
}
QEL_REDA_C_BOUNDARY(0)

int REDAString_iCompare(const char *left, const char *right) try {
    if (left == nullptr || right == nullptr) {
        // Null sorts before any text: null against "a" gives 0 - 1 = -1, and two nulls give 0.
        return (left != nullptr) - (right != nullptr);
    }
    for (;; ++left, ++right) {
        const int difference =
            static_cast<unsigned char>(lower(*left)) - static_cast<unsigned char>(lower(*right));
        // Testing one side for the end is enough, because a difference of 0 means that both ended.
        // The unsigned casts above make bytes over 127 sort after ASCII.
        if (difference != 0 || *left == '\0') {
            return difference;
        }
    }
}
QEL_REDA_C_BOUNDARY(0)

int REDAString_strToLong(const char *text, long *value) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_STRING, text, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_STRING, value, return 0);
    char *end = nullptr;
    // strtol sets errno on failure but does not clear it on success, so an old error would look
    // like a new one.
    errno = 0;
    const long result = std::strtol(text, &end, 10);
    // Refuses text without digits, a value out of range, and anything but blanks after the number:
    // " 42 " is accepted, "42x" and "" are not.
    if (end == text || errno != 0 || !trimmed(end).empty()) {
        return 0;
    }
    *value = result;
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

int REDAString_strToUnsignedLong(const char *text, unsigned long *value) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_STRING, text, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_STRING, value, return 0);
    // strtoul takes "-1" as the largest value: refuse any sign but '+'.
    if (trimmed(text).starts_with('-')) {
        return 0;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long result = std::strtoul(text, &end, 10);
    if (end == text || errno != 0 || !trimmed(end).empty()) {
        return 0;
    }
    *value = result;
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

int REDAString_trim(char *text) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_STRING, text, return 0);
    const std::string_view kept = trimmed(text);
    // Source and target overlap, which memcpy does not allow. For "  ab " two characters move to
    // the front and the terminator goes to index 2; the kept part is never longer than the text,
    // so it fits.
    std::memmove(text, kept.data(), kept.size());
    text[kept.size()] = '\0';
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

} // extern "C"
