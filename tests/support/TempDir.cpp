/*
 * Gives a test a folder under a name no other object should share, plus helpers that put files
 * into it and read files back. The constructor fixes the path that WriteFile and the destructor
 * work from.
 */
#include "tests/support/TempDir.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <chrono>

namespace testsupport
{

TempDir::TempDir()
{
    static std::atomic<int> serial{0};
    const char* root = std::getenv("QUAVERLY_TEST_TMP");
    // A variable that is set but empty counts as unset.
    std::filesystem::path base = root != nullptr && *root != '\0' ? std::filesystem::path(root)
                                                                  : std::filesystem::temp_directory_path();
    std::random_device rd;
    std::ostringstream name;
    // The counter separates objects made within one clock tick, the random number separates
    // processes started together.
    name << "qv-" << std::chrono::steady_clock::now().time_since_epoch().count() << '-' << serial.fetch_add(1) << '-' << std::hex << rd();
    path = base / name.str();
    std::filesystem::create_directories(path);
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failure without throwing; an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::filesystem::path TempDir::WriteFile(const std::string& name, const std::string& bytes) const
{
    std::filesystem::path file = path / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::string ReadFileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace testsupport
