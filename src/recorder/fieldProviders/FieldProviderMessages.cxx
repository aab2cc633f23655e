/*
 * Turns the shared message list into definitions, with C linkage, once for the program.
 */
#include "recorder/fieldProviders/FieldProviderMessages.hpp"

#include "log/Messages.h"

extern "C" {
RECORDER_FIELD_PROVIDER_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}
