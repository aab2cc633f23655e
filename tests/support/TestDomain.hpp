// Domain ids for tests that run in parallel.
//
// Every test that creates DDS participants asks for its own domain id, so that ctest can run
// suites side by side without one test's samples or discovery reaching another.
#pragma once

namespace qel::testing {

// Returns a domain id (1..232) that no other running test process on this machine holds.
// The id is held until the process exits; call again for a second, distinct id.
int reserveDomainId();

} // namespace qel::testing
