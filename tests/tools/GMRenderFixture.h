#pragma once

// A fixture for the tests that render songs with quaverly-render's own code
// and the General MIDI content built from the installed SoundFont, and
// compare the files two ways of rendering write. Without the SoundFont the
// tests skip.

#include "tests/support/TempDir.h"
#include "tests/tools/GMTestSupport.h"
#include "tools/render/RenderProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace gmtest
{

// The samples of a 32-bit float WAV file's data chunk (channels interleaved).
inline std::vector<float> FloatSamples(const std::string& file)
{
    std::vector<float> samples;
    size_t at = 12;
    while (at + 8 <= file.size())
    {
        uint32_t size = 0;
        std::memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, "data") == 0)
        {
            const size_t count = std::min<size_t>(size, file.size() - at - 8) / 4;
            samples.resize(count);
            std::memcpy(samples.data(), file.data() + at + 8, count * 4);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

// How many four-byte samples of two files of one size differ.
inline size_t DifferingSamples(const std::string& a, const std::string& b)
{
    size_t differing = 0;
    for (size_t i = 0; i + 4 <= std::min(a.size(), b.size()); i += 4)
        differing += a.compare(i, 4, b, i, 4) != 0 ? 1 : 0;
    return differing;
}

// Whether a WAV file holds any sample that is not zero past its header.
inline bool Sounds(const std::string& file)
{
    for (size_t i = 44; i + 4 <= file.size(); i += 4)
        if (file.compare(i, 4, std::string(4, '\0')) != 0)
            return true;
    return false;
}

class ContentRender : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!SoundFontInstalled())
            GTEST_SKIP() << SOUNDFONT << " is not installed";
        std::string error;
        content = BuiltContent(error);
        ASSERT_FALSE(content.empty()) << error;
    }

    // The bytes of the file quaverly-render writes for the song with the
    // options given (before the song's and the output's names), into the
    // fixture's folder under the name given. The content must be the one
    // that plays, not the built-in tone.
    std::string RenderBytes(const std::filesystem::path& song, std::vector<std::string> options,
                            const std::string& name)
    {
        ContentFolderScope scope(content);
        const std::filesystem::path output = dir / name;
        options.push_back(song.string());
        options.push_back(output.string());
        std::ostringstream out, err;
        EXPECT_EQ(renderprogram::RunRenderProgram(options, out, err), renderprogram::ExitCode::OK)
            << err.str();
        EXPECT_EQ(err.str().find("Quaverly Tone"), std::string::npos) << err.str();
        return testsupport::ReadFileBytes(output);
    }

    std::filesystem::path content;
    testsupport::TempDir dir;
};

} // namespace gmtest
