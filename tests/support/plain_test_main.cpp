// Test entry for the plain C++ modules: GoogleTest with the process sandbox, so that every
// case starts from the same environment and working folder when a program runs whole.
#include <gtest/gtest.h>

#include "tests/support/TestSandbox.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::installTestSandbox();
    return RUN_ALL_TESTS();
}
