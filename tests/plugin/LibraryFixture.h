#pragma once

// Tests of the built libquaverly.so: a private settings store whose
// installation and content folders are set, as the set-up program leaves
// them after an installation (without them the library refuses to start).
//
// The library is loaded once per process and stays loaded until the process
// ends (its code is never unmapped): it reads its settings at its first
// load and writes them from its exit handler. So the settings store and the
// installation are the process's, set up before the first load and removed
// when the process ends, after the library's exit has run; each test gets a
// folder of its own for the files it writes.

#include "tests/support/ConfigDir.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace plugintest
{

inline const std::filesystem::path LIBRARY = QUAVERLY_PLUGIN_LIBRARY;

// The settings store and installation of every library test in the process.
class LibraryEnvironment
{
public:
    // Made at the first call, which comes before the library's first load,
    // so that it is destroyed after the library's exit handler.
    static const LibraryEnvironment& Get()
    {
        static const LibraryEnvironment environment;
        return environment;
    }

    bool Ready() const { return ready; }

private:
    LibraryEnvironment()
    {
        const std::string command = std::string(QUAVERLY_SETUP_FOLDERS) + " '" +
                                    (install.Path() / "Quaverly").string() + "' '" +
                                    (install.Path() / "Content").string() + "' > /dev/null";
        ready = std::system(command.c_str()) == 0;
    }

    testsupport::ConfigDir config;
    testsupport::TempDir install;
    bool ready = false;
};

class LibraryFixture : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(LibraryEnvironment::Get().Ready()); }

    testsupport::TempDir files; // this test's own files
};

} // namespace plugintest
