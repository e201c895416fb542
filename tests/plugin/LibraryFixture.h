#pragma once

// Tests of the built libquaverly.so: a private settings store whose
// installation and content folders are set, as the set-up program leaves
// them after an installation (without them the library refuses to start).

#include "tests/support/ConfigDir.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace plugintest
{

inline const std::filesystem::path LIBRARY = QUAVERLY_PLUGIN_LIBRARY;

class LibraryFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string command = std::string(QUAVERLY_SETUP_FOLDERS) + " '" +
                                    (install.Path() / "Quaverly").string() + "' '" +
                                    (install.Path() / "Content").string() + "' > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    testsupport::ConfigDir config;
    testsupport::TempDir install;
};

} // namespace plugintest
