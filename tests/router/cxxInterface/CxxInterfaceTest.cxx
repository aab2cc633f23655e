// Runs the host built against the installed headers on a domain of its own.
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(CxxInterface, AHostOnTheInstalledHeadersRunsAServiceAndHearsItsEntities) {
    const std::string command =
        std::string(QEL_CXX_INTERFACE_HOST) + " " + std::to_string(qel::testing::reserveDomainId());
    EXPECT_EQ(std::system(command.c_str()), 0);
}
