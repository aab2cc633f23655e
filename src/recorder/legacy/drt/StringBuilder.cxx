// The path builder: a bounded text in a buffer the caller owns.
#include "DrtLog.hpp"

#include "reda/String.h"

#include <cstdarg>
#include <cstring>

extern "C" {

// The builder keeps the caller's pointer and allocates nothing, so the buffer must outlive it.
// `buffer_len` counts the terminator too: 8 bytes hold at most 7 characters.
int DRT_StringBuilder_initialize(DRT_StringBuilder *self, char *buffer, size_t buffer_len) {
    DRT_PRECONDITION(self == NULL, 0);
    DRT_PRECONDITION(buffer == NULL, 0);
    DRT_PRECONDITION(buffer_len <= 0, 0);
    self->_str_buffer = buffer;
    self->_str_buffer_size = buffer_len;
    self->_str_len = 0;
    buffer[0] = '\0';
    return 1;
}

// Only forgets the buffer; freeing it stays with the caller.
void DRT_StringBuilder_finalize(DRT_StringBuilder *self) {
    DRT_PRECONDITION(self == NULL, );
    self->_str_buffer = nullptr;
    self->_str_buffer_size = 0;
    self->_str_len = 0;
}

size_t DRT_StringBuilder_length(const DRT_StringBuilder *self) {
    return self != nullptr ? self->_str_len : 0;
}

char *DRT_StringBuilder_get_string(const DRT_StringBuilder *self) {
    return self != nullptr ? self->_str_buffer : nullptr;
}

int DRT_StringBuilder_append(DRT_StringBuilder *self, const char *str) {
    DRT_PRECONDITION(self == NULL, 0);
    if (str == nullptr)
        return 1;
    size_t len = std::strlen(str);
    // The `>=` keeps a byte for the terminator. With size 8 and length 5, two more characters fit
    // and three do not. A refused text leaves the buffer as it was.
    if (self->_str_len + len >= self->_str_buffer_size) {
        // Traced, not a failure: callers decide what a text that does not fit means.
        DRT_LOG_DEBUG("string out of bounds\n");
        return 0;
    }
    // `len + 1` copies the terminator along.
    std::memcpy(self->_str_buffer + self->_str_len, str, len + 1);
    self->_str_len += len;
    return 1;
}

int DRT_StringBuilder_append_format(DRT_StringBuilder *self, const char *format, ...) {
    DRT_PRECONDITION(self == NULL, 0);
    DRT_PRECONDITION(format == NULL, 0);
    size_t room = self->_str_buffer_size - self->_str_len;
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(self->_str_buffer + self->_str_len, room, format, args);
    va_end(args);
    // `vsnprintf` returns the length the whole text needs, so a result equal to `room` already
    // means a cut. A negative result, an encoding error, takes the same failure path.
    if (written >= 0 && static_cast<size_t>(written) < room) {
        self->_str_len += static_cast<size_t>(written);
        return 1;
    }
    // The text is cut at the capacity, NUL-terminated.
    self->_str_len = self->_str_buffer_size - 1;
    self->_str_buffer[self->_str_len] = '\0';
    DRT_LOG_DEBUG("string out of bounds\n");
    return 0;
}

// Only shortens. The walks save a length, append to the path and come back here to undo it.
int DRT_StringBuilder_trim(DRT_StringBuilder *self, size_t position) {
    DRT_PRECONDITION(self == NULL, 0);
    if (position > self->_str_len) {
        DRT_LOG_WARNING("Trimming a string outside its length.\n");
        return 0;
    }
    self->_str_buffer[position] = '\0';
    self->_str_len = position;
    return 1;
}

int DRT_StringBuilder_fnmatch(const DRT_StringBuilder *self, const char *pattern, int flags) {
    if (self == nullptr || pattern == nullptr)
        return 0;
    // `REDAString_fnmatch` returns 0 for a match, which is turned into 1 here.
    return REDAString_fnmatch(pattern, self->_str_buffer, flags) == 0 ? 1 : 0;
}

// Points into the buffer, so later edits show through it. "a.b" gives "b"; without a dot the whole
// text is returned.
const char *DRT_StringBuilder_get_last_member_name(const DRT_StringBuilder *self) {
    DRT_PRECONDITION(self == NULL, nullptr);
    const char *dot = std::strrchr(self->_str_buffer, '.');
    return dot != nullptr ? dot + 1 : self->_str_buffer;
}

} // extern "C"
