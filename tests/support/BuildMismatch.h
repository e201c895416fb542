#pragma once

// Death checks over a table of mismatched build-check arguments: every call
// given (a module's init, its version check) must end the process with exit
// code 1 and a message naming the init source and line of each case.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

struct BuildMismatchCase
{
    uint32_t version;
    uint32_t flags;
    const char* where; // pattern of the fatal message, "<source>:<line>"
};

template <typename... Calls>
void ExpectBuildMismatchesFatal(std::initializer_list<BuildMismatchCase> cases, Calls... calls)
{
    for (const BuildMismatchCase& c : cases)
        ([&] { EXPECT_EXIT(calls(c.version, c.flags), testing::ExitedWithCode(1), c.where); }(), ...);
}
