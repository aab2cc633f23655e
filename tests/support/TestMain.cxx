// Entry point of every test executable.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv) {
    // A test started by hand must not fall back to Cyclone's default configuration, which would
    // send discovery traffic out of the machine's network interface.
    setenv("CYCLONEDDS_URI", "file://" QEL_LOOPBACK_CONFIG, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
