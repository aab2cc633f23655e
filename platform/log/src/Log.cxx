#include "log/Log.h"

#include "log/ActivityContext.h"
#include "log/Messages.h"
#include "log/PrintString.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

namespace {

std::atomic<unsigned int> g_verbosity[QEL_LOG_FACILITY_COUNT] = {
    QEL_LOG_VERBOSITY_ERROR, QEL_LOG_VERBOSITY_ERROR, QEL_LOG_VERBOSITY_ERROR,
    QEL_LOG_VERBOSITY_ERROR, QEL_LOG_VERBOSITY_ERROR, QEL_LOG_VERBOSITY_ERROR,
    QEL_LOG_VERBOSITY_ERROR, QEL_LOG_VERBOSITY_ERROR};

std::mutex g_mutex; // guards the sub-module masks and the device
std::map<int, unsigned int> g_submoduleMasks;
QELLogDeviceWriteFnc g_deviceWrite = nullptr;
void *g_deviceParam = nullptr;

// Held shared while the tap runs, so that replacing it waits for running calls.
std::shared_mutex g_tapMutex;
QELLogTapFnc g_tap = nullptr;
void *g_tapParam = nullptr;

std::atomic<int> g_preconditionFlag{0};
std::atomic<QELLogAssertHook> g_assertHook{nullptr};

// A list, as its construction allocates nothing: a thread's first error line may come when
// memory has run out, and a thread-local whose construction threw is not constructed again.
thread_local std::list<std::string> tls_lastErrors;

// Per thread: how many quiet scopes are open, and whether failures are kept quiet.
thread_local int tls_quietScopeDepth = 0;
thread_local bool tls_quiet = false;

// Keeps the message of an error line for a caller to read back; a record that cannot be kept for
// want of memory is lost, the line is still printed.
void keepLastError(const char *body, size_t length) noexcept {
    try {
        tls_lastErrors.emplace_back(body, length);
        if (tls_lastErrors.size() > QEL_LOG_LAST_ERROR_MESSAGES_MAX) {
            tls_lastErrors.pop_front();
        }
    } catch (...) {
    }
}

// Hands a finished line to the device (standard error unless one is set) and the tap.
void write(int module, unsigned int levelBit, const char *text) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_deviceWrite != nullptr) {
            g_deviceWrite(g_deviceParam, levelBit, text);
        } else {
            std::fputs(text, stderr);
        }
    }
    std::shared_lock<std::shared_mutex> tapLock(g_tapMutex);
    if (g_tap != nullptr) {
        g_tap(g_tapParam, module, levelBit, text);
    }
}

// Formats a line into `buffer` (cut to its size): "[context] LEVEL 0xMODULE file:line function: "
// then the message, ending in a line feed. Returns the length of the whole line, and in *body
// where the message begins.
size_t formatLine(char *buffer, size_t size, size_t *body, int module, unsigned int levelBit,
                  const char *file, int line, const char *function, const QELLogMessage *message,
                  va_list args) {
    size_t length = 0;
    const auto append = [&](int written) {
        if (written > 0) {
            length += static_cast<size_t>(written);
        }
    };
    const auto rest = [&] { return length < size ? size - length : 0; };
    const auto at = [&] { return buffer + std::min(length, size - 1); };
    char context[512];
    if (QELOsapiActivityContext_getText(context, sizeof(context)) > 0) {
        append(std::snprintf(at(), rest(), "[%s] ", context));
    }
    append(std::snprintf(at(), rest(), "%s ", QELLog_getLevelName(levelBit)));
    if (file != nullptr) {
        const char *base = std::strrchr(file, '/');
        append(std::snprintf(at(), rest(), "0x%X %s:%d %s: ", static_cast<unsigned>(module),
                             base != nullptr ? base + 1 : file, line,
                             function != nullptr ? function : ""));
    }
    *body = length;
    append(std::vsnprintf(at(), rest(), message != nullptr ? message->format : "", args));
    const bool cut = length > size - 1;
    if (cut || length == *body || buffer[length - 1] != '\n') {
        // A line feed ends the line, also when the message was cut.
        if (length + 1 < size) {
            buffer[length] = '\n';
            buffer[length + 1] = '\0';
        } else {
            buffer[size - 2] = '\n';
            buffer[size - 1] = '\0';
        }
        ++length;
    }
    return length;
}

// Logging never throws, and a line of usual length allocates nothing: it is built on the stack.
// A longer one is built on the heap, or printed cut when memory runs out.
void emit(int module, unsigned int levelBit, const char *file, int line, const char *function,
          const QELLogMessage *message, va_list args) noexcept {
    char text[2048];
    size_t body = 0;
    va_list again;
    va_copy(again, args);
    const size_t length = formatLine(text, sizeof(text), &body, module, levelBit, file, line,
                                     function, message, args);
    const char *whole = text;
    std::string longer;
    if (length >= sizeof(text)) {
        try {
            longer.resize(length + 1);
            formatLine(longer.data(), longer.size(), &body, module, levelBit, file, line, function,
                       message, again);
            whole = longer.c_str();
        } catch (...) {
            body = std::min(body, sizeof(text) - 1);
        }
    }
    va_end(again);
    // Only the message: where in the code it came from stays in the log, not in what is handed
    // to a caller (an administration reply, for one).
    if (levelBit & (QEL_LOG_BIT_FATAL_ERROR | QEL_LOG_BIT_EXCEPTION)) {
        keepLastError(whole + body, std::strlen(whole + body));
    }
    try {
        write(module, levelBit, whole);
    } catch (...) {
        // A device or tap that cannot take the line: nothing more can be said.
    }
}

} // namespace

extern "C" {

const char *QELLog_getLevelName(unsigned int levelBit) {
    if (levelBit & QEL_LOG_BIT_FATAL_ERROR) {
        return "PRECONDITION";
    }
    if (levelBit & QEL_LOG_BIT_EXCEPTION) {
        return "ERROR";
    }
    if (levelBit & QEL_LOG_BIT_WARN) {
        return "WARNING";
    }
    if (levelBit & (QEL_LOG_BIT_LOCAL | QEL_LOG_BIT_REMOTE | QEL_LOG_BIT_PERIODIC)) {
        return "INFO";
    }
    return "DEBUG";
}

QELLogFacility QELLog_getModuleFacility(int module) {
    switch (module) {
    case QEL_LOG_MODULE_ROUTER:
    case QEL_LOG_MODULE_RECORDER:
        return QEL_LOG_FACILITY_ROUTING_SERVICE;
    case QEL_LOG_MODULE_PERSISTENCE:
        return QEL_LOG_FACILITY_PERSISTENCE_SERVICE;
    default:
        return QEL_LOG_FACILITY_MIDDLEWARE;
    }
}

void QELLog_setVerbosity(QELLogFacility facility, unsigned int mask) {
    if (static_cast<unsigned int>(facility) < QEL_LOG_FACILITY_COUNT) {
        g_verbosity[facility] = mask;
    }
}

unsigned int QELLog_getVerbosity(QELLogFacility facility) {
    return static_cast<unsigned int>(facility) < QEL_LOG_FACILITY_COUNT
               ? g_verbosity[facility].load()
               : 0u;
}

void QELLog_setSubmoduleMask(int module, unsigned int mask) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_submoduleMasks[module] = mask;
}

unsigned int QELLog_getSubmoduleMask(int module) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_submoduleMasks.find(module);
    return found != g_submoduleMasks.end() ? found->second : 0xFFFFFFFFu;
}

unsigned int QELLog_levelToBit(int level) {
    static const unsigned int bits[] = {QEL_LOG_BIT_FATAL_ERROR, QEL_LOG_BIT_EXCEPTION,
                                        QEL_LOG_BIT_WARN,        QEL_LOG_BIT_LOCAL,
                                        QEL_LOG_BIT_REMOTE,      QEL_LOG_BIT_DEBUG};
    if (level < 0) {
        return QEL_LOG_BIT_FATAL_ERROR;
    }
    return level <= 5 ? bits[level] : 0x1E0u;
}

int QELLog_isEnabled(int module, unsigned int submodule, unsigned int levelBit) {
    if ((QELLog_getVerbosity(QELLog_getModuleFacility(module)) & levelBit) == 0) {
        return 0;
    }
    return (QELLog_getSubmoduleMask(module) & submodule) != 0;
}

void QELLog_vprintMessage(int module, unsigned int submodule, unsigned int levelBit,
                          const char *file, int line, const char *function,
                          const QELLogMessage *message, va_list args) {
    if (QELLog_isEnabled(module, submodule, levelBit)) {
        emit(module, levelBit, file, line, function, message, args);
    }
}

void QELLog_printMessage(int module, unsigned int submodule, unsigned int levelBit,
                         const char *file, int line, const char *function,
                         const QELLogMessage *message, ...) {
    va_list args;
    va_start(args, message);
    QELLog_vprintMessage(module, submodule, levelBit, file, line, function, message, args);
    va_end(args);
}

void QELLog_printString(int module, unsigned int submodule, unsigned int levelBit,
                        const char *text) {
    if (text != nullptr && QELLog_isEnabled(module, submodule, levelBit)) {
        write(module, levelBit, text);
    }
}

void QELLog_vprintMessageUnconditionally(int module, unsigned int levelBit, const char *file,
                                         int line, const char *function,
                                         const QELLogMessage *message, va_list args) {
    emit(module, levelBit, file, line, function, message, args);
}

void QELLog_setDevice(QELLogDeviceWriteFnc write, void *param) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_deviceWrite = write;
    g_deviceParam = param;
}

void QELLog_setTap(QELLogTapFnc tap, void *param) {
    std::unique_lock<std::shared_mutex> lock(g_tapMutex);
    g_tap = tap;
    g_tapParam = param;
}

int QELLog_hasCustomDevice(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_deviceWrite != nullptr;
}

void QELLog_setAssertHook(QELLogAssertHook hook) {
    g_assertHook = hook;
}

void QELLog_reportPrecondition(int module, unsigned int submodule, const char *file, int line,
                               const char *function, const char *text) {
    g_preconditionFlag = 1;
    QELLog_printMessage(module, submodule, QEL_LOG_BIT_FATAL_ERROR, file, line, function,
                        &QEL_LOG_PRECONDITION_FAILURE_s, text);
    const QELLogAssertHook hook = g_assertHook.load();
    if (hook != nullptr) {
        hook(file, line, text);
    }
}

int QELLog_getPreconditionFlag(void) {
    return g_preconditionFlag.load();
}

void QELLog_clearPreconditionFlag(void) {
    g_preconditionFlag = 0;
}

int QELLog_getLastErrorMessages(char *buffer, int capacity) {
    // Copied as they are, without a string to join them in: this runs on failure paths.
    const size_t room = buffer != nullptr && capacity > 0 ? static_cast<size_t>(capacity) - 1 : 0;
    size_t total = 0;
    for (const std::string &message : tls_lastErrors) {
        if (total < room) {
            std::memcpy(buffer + total, message.data(), std::min(room - total, message.size()));
        }
        total += message.size();
    }
    if (buffer != nullptr && capacity > 0) {
        buffer[std::min(total, room)] = '\0';
    }
    return static_cast<int>(total);
}

void QELLog_clearLastErrorMessages(void) {
    tls_lastErrors.clear();
}

int QELLog_isQuiet(void) {
    return tls_quiet ? 1 : 0;
}

void QELLog_quietFailures(void) {
    if (tls_quietScopeDepth > 0) {
        tls_quiet = true;
    }
}

void QELLog_enterQuietScope(void) {
    ++tls_quietScopeDepth;
}

void QELLog_exitQuietScope(void) {
    if (tls_quietScopeDepth > 0 && --tls_quietScopeDepth == 0) {
        tls_quiet = false;
    }
}

} // extern "C"
