#pragma once

// Snapshots: a test writes what it drew as a PNG so that a reviewer can look
// at it. Tests check pixel properties, never stored images; the files are
// for people. They go to $QUAVERLY_SNAPSHOT_DIR when it is set (and stay
// there), else into the test's own temporary folder (removed with it).
// The file is named <suite>.<test>.<name>.png.

#include "tests/support/TempDir.h"

#include "platform/window/PF_HeadlessBackend.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport
{

// Writes the colours of an image of 0xAARRGGBB words (rows top-down).
// Answers the file written; empty, with a test failure, when it could not be.
std::filesystem::path WriteSnapshot(const std::string& name, int32_t width, int32_t height,
                                    const uint32_t* pixels, int32_t strideWords, const TempDir& fallback);

// A window's screen image of the headless backend.
inline std::filesystem::path WriteSnapshot(const std::string& name, const platform::ScreenImage& image,
                                           const TempDir& fallback)
{
    return WriteSnapshot(name, image.width, image.height, image.pixels.data(), image.width, fallback);
}

// Anything with GetWidth, GetHeight and GetPixels, such as a pixel surface.
template <typename Surface>
std::filesystem::path WriteSnapshot(const std::string& name, const Surface& surface, const TempDir& fallback)
{
    return WriteSnapshot(name, surface.GetWidth(), surface.GetHeight(), surface.GetPixels(),
                         surface.GetWidth(), fallback);
}

} // namespace testsupport
