/*
 * Turns a printf format and its arguments into a string of exact length.
 */
#include "DrtLog.hpp"

#include <cstdarg>
#include <cstdio>

namespace drt {

std::string format(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // A va_list is spent after one use, hence the copy.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

} // namespace drt
