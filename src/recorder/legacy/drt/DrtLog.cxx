// The library's log: formatted text on standard output, under its own mask.
#include "DrtLog.hpp"

#include <cstdarg>

extern "C" {

int DRT_OptVerbosity = DRT_LOG_BIT_EXCEPTION;

namespace {

DRT_LogOutputFnc g_output = nullptr;

void vprint_line(const char *format, va_list args) {
    std::vprintf(format, args);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

void DRT_Log(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

void DRT_Log_default_output(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vprint_line(format, args);
    va_end(args);
}

void DRT_Log_newline(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vprint_line(format, args);
    va_end(args);
}

void DRT_Log_init(void) {
    g_output = DRT_Log_default_output;
}

void DRT_Log_set_output(DRT_LogOutputFnc output) {
    g_output = output;
}

DRT_LogOutputFnc DRT_Log_get_output(void) {
    return g_output;
}

} // extern "C"
