#include "router/sdkLib/UserLog.h"

#include "router/log/RouterLog.h"

#include <cstdio>
#include <cstring>

namespace {

/* Prints the already formatted text; the caller has tested the mask. */
void printUnconditionally(unsigned int levelBit, ...) {
    va_list args;
    va_start(args, levelBit);
    QELLog_vprintMessageUnconditionally(ROUTER_LOG_MODULE_ID, levelBit, nullptr, 0, nullptr,
                                        &ROUTER_LOG_SERVICE_USER_LOG_s, args);
    va_end(args);
}

} // namespace

extern "C" {

void ROUTERLog_vLogFromLevelWithMask(unsigned int instrumentationMask, int level,
                                     const char *format, va_list args) {
    const unsigned int levelBit = QELLog_levelToBit(level);
    if ((instrumentationMask & levelBit) == 0 || format == nullptr) {
        return;
    }
    /* The message is formatted before it is cut, so a long message never splits a conversion
     * and its arguments always meet the format they were written for. */
    char text[ROUTER_LOG_USER_MESSAGE_MAX + 5];
    const int length = std::vsnprintf(text, ROUTER_LOG_USER_MESSAGE_MAX + 1, format, args);
    if (length < 0) {
        return;
    }
    size_t end = std::strlen(text);
    if (length > ROUTER_LOG_USER_MESSAGE_MAX) {
        std::memcpy(text + end, "...", 3);
        end += 3;
    }
    text[end++] = '\n';
    text[end] = '\0';
    printUnconditionally(levelBit, text);
}

void ROUTERLog_logFromLevelWithMask(unsigned int instrumentationMask, int level, const char *format,
                                    ...) {
    va_list args;
    va_start(args, format);
    ROUTERLog_vLogFromLevelWithMask(instrumentationMask, level, format, args);
    va_end(args);
}

} // extern "C"
