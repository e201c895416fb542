#include "tests/support/PrivateHome.h"

#include "tests/support/TempDir.h"

#include "platform/kernel/PF_SystemInfo.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace testsupport
{

namespace
{
// Names the private folder of the test process that made it; a process that
// inherits it is a child of that test process.
constexpr const char* GUARD_VARIABLE = "QUAVERLY_TEST_HOME";

TempDir* privateRoot = nullptr;
uint32_t owner = 0;

void RemovePrivateHome()
{
    // A forked child that exits must not take its parent's folder with it.
    if (platform::CurrentProcessId() == owner)
        delete privateRoot;
    privateRoot = nullptr;
}
} // namespace

void UsePrivateHome()
{
    if (const char* inherited = std::getenv(GUARD_VARIABLE); inherited != nullptr && *inherited != '\0')
        return;
    privateRoot = new TempDir;
    owner = platform::CurrentProcessId();
    const std::filesystem::path home = privateRoot->Path() / "home";
    const std::filesystem::path config = privateRoot->Path() / "config";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(config);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("QUAVERLY_CONFIG_DIR", config.c_str(), 1);
    setenv(GUARD_VARIABLE, privateRoot->Path().c_str(), 1);
    // Registered before any test runs, so it runs after every exit handler a
    // library loaded by a test registers.
    std::atexit(RemovePrivateHome);
}

} // namespace testsupport
