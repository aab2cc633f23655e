// The text of the exception a call throws, for tests that check error messages.
#pragma once

#include <string>
#include <utility>

namespace qel::testing {

// What the `Exception` thrown by `call` says, or "" when it throws none.
template <typename Exception, typename Call> std::string error_of(Call &&call) {
    try {
        std::forward<Call>(call)();
    } catch (const Exception &exception) {
        return exception.what();
    }
    return "";
}

} // namespace qel::testing
