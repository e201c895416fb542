/*
 * Builds the folder and file name for a picture, then has platform::WritePng write it. An unset or
 * empty QUAVERLY_SNAPSHOT_DIR selects the fallback folder.
 */
#include "tests/support/Snapshot.h"

#include "platform/image/PF_Png.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace testsupport
{

std::filesystem::path WriteSnapshot(const std::string& name, int32_t width, int32_t height,
                                    const uint32_t* pixels, int32_t strideWords, const TempDir& fallback)
{
    std::filesystem::path folder = fallback.Path();
    if (const char* dir = std::getenv("QUAVERLY_SNAPSHOT_DIR"); dir != nullptr && dir[0] != '\0')
    {
        folder = dir;
        // A folder that cannot be made is not reported here; the PNG write then fails and adds the
        // test failure.
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    std::string file = name + ".png";
    if (const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info())
        file = std::string(test->test_suite_name()) + "." + test->name() + "." + file;
    // Parameterized tests have slashes in their names, which would otherwise act as folders:
    // Draw/0 becomes Draw_0.
    for (char& c : file)
        if (c == '/' || c == '\\')
            c = '_';
    std::filesystem::path path = folder / file;
    std::string error;
    if (!platform::WritePng(path.string(), width, height, pixels, strideWords, false, &error))
    {
        ADD_FAILURE() << "snapshot not written: " << error;
        return {};
    }
    return path;
}

} // namespace testsupport
