#pragma once

#include "tests/support/TempDir.h"

#include <string>

namespace testsupport
{

// Points the settings store ($QUAVERLY_CONFIG_DIR) at a fresh temporary folder
// for the lifetime of the object and restores the previous value afterwards.
class ConfigDir
{
public:
    ConfigDir();
    ~ConfigDir();
    ConfigDir(const ConfigDir&) = delete;
    ConfigDir& operator=(const ConfigDir&) = delete;

    const std::filesystem::path& Path() const { return dir.Path(); }

private:
    TempDir dir;
    bool hadPrevious = false;
    std::string previous;
};

} // namespace testsupport
