// The quick-search database file lies in the installation folder, where
// anything may have been put. Loads any bytes as the database, writes it
// back, and checks that what was written loads and writes to the same bytes.
#include "engine/content/QuickSearchDatabase.h"
#include "engine/content/Settings.h"

#include "platform/user/PF_MessageBox.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// The run's own folder, removed when the process ends: its destructor is
// registered once the folder exists, so it runs before the path is gone.
class RunFolder
{
public:
    RunFolder()
        : path(std::filesystem::temp_directory_path() /
               ("quaverly-qsdb-fuzz-" + std::to_string(std::random_device{}()) + "-" +
                std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFF)))
    {
        std::filesystem::create_directories(path);
    }
    ~RunFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::filesystem::path path;
};

const std::filesystem::path& Folder()
{
    static const RunFolder folder;
    return folder.path;
}

std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunModule()
{
    CreateQuickSearchDatabase();
    GetQuickSearchDatabase()->Load();
    GetQuickSearchDatabase()->Write();
    DestroyQuickSearchDatabase();
    return ReadAll(Folder() / "QuickAccess.db");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static platform::ScopedMessageBoxResponder silent(
        [](const platform::MessageBoxRequest&) { return platform::BoxButton::OK; });
    Settings::Values().installDir = Folder().string() + "/";
    std::filesystem::remove(Folder() / "~~QuickAccess.db");
    {
        std::ofstream out(Folder() / "QuickAccess.db", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string first = RunModule();
    Require(first.size() >= QuickSearchDatabase::HEADER_SIZE);
    const std::string second = RunModule();
    Require(second == first);
    return 0;
}
