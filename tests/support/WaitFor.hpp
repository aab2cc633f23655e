/* The one way a test waits for what another thread or process brings (a match, a sample, a
 * state): poll the condition until it holds or a generous deadline passes, never a fixed sleep,
 * as CI machines are shared and slow. */
#ifndef tests_support_WaitFor_hpp
#define tests_support_WaitFor_hpp

#include <chrono>
#include <thread>

namespace qel::testing {

/* True as soon as `condition()` holds; false when it still does not after `limit`. */
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace qel::testing

#endif /* tests_support_WaitFor_hpp */
