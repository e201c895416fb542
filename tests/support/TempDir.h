#pragma once

#include <filesystem>
#include <string>

namespace testsupport
{

// A fresh folder for one test, removed with everything in it when the object
// goes away. It lives under $QUAVERLY_TEST_TMP when set (CTest sets it to a
// folder of the build tree), else under the system's temporary folder.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path; }

    // Path of an entry inside the folder.
    std::filesystem::path operator/(const std::string& name) const { return path / name; }

    // Writes bytes to a file inside the folder and returns its path.
    std::filesystem::path WriteFile(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);

} // namespace testsupport
