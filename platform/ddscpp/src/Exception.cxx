/*
 * Joins file, line and test text into one message and throws it, never returning.
 */
#include "dds/core/Exception.hpp"

namespace dds::core {

void throw_precondition_failure(const char *file, int line, const char *test) {
    throw PreconditionNotMetError(std::string(file) + ":" + std::to_string(line) +
                                  ": precondition failed: " + test);
}

} // namespace dds::core
