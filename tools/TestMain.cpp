// The main of every GoogleTest program of this tree. It prints a closing line once the tests have run, so
// that the test runner (scripts/run-test.sh) can tell a program that ran to its end from one that stopped
// part-way (a crash on another thread, an ExitProcess from inside a test) with an exit status of 0.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(stderr);
    std::printf("\n[ test program ran to its end ]\n");
    std::fflush(stdout);
    return result;
}
