// The convolution extension as the engine meets it: our library found
// beside the build's plug-in, loaded only with a matching version, its
// entries convolving, and the convolution effect running on it with
// impulse responses read from real files by the sample import.

#include "engine/effects/ConvolutionExtension.h"
#include "engine/effects/ConvolutionModule.h"
#include "engine/samples/ConvolutionSampleLink.h"
#include "engine/samples/ExtensionModules.h"
#include "platform/rt/PF_Realtime.h"
#include "tests/engine/dsp/DspTestBuffers.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// The loader's folder and load state back to "nothing loaded" afterwards,
// and the effect's link installed meanwhile.
struct LibraryScope
{
    // Sets the folder and the link but loads nothing; each test calls LoadConvolutionModule
    // itself. Tests declare the scope before any ModuleRig, so the rig's module is destroyed while
    // the library is still loaded.
    explicit LibraryScope(const std::string& folder = QUAVERLY_VOV_DIR)
    {
        SetConvolutionModuleFolder(folder);
        InstallConvolutionLink(&ConvolutionSampleLink());
    }
    ~LibraryScope()
    {
        // The link is taken away before the library is unloaded, so the effect is not left linked
        // to exports that are gone.
        InstallConvolutionLink(nullptr);
        UnloadConvolutionModule();
        SetConvolutionModuleFolder("");
    }
};

struct FolderCase
{
    const char* name;
    std::string folder;
    bool loads;
    // A piece of text the load error must contain; looked at only when loads is false.
    const char* reason;
};

// GoogleTest finds this by argument type and prints the case's name rather than the raw bytes of
// the struct.
void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConvolutionLoader : public testing::TestWithParam<FolderCase>
{
};

std::string GarbageLibraryFolder()
{
    // Static because the case table keeps only the path, and the tests run long after this
    // function has returned.
    static testsupport::TempDir dir;
    dir.WriteFile(CONVOLUTION_LIBRARY_FILE, std::string(4096, 'x'));
    return dir.Path().string();
}

Path NativePath(const std::filesystem::path& file)
{
    Path path;
    path.ParseNative(file.string().c_str());
    return path;
}

// A convolution module set up as a slot sets it up, with its own channel
// buffers and dry block.
struct ModuleRig
{
    explicit ModuleRig(int channels, float rate = 44100.0f)
    {
        fx.SetBufferBase(area.data());
        fx.SetSampleRate(rate);
        fx.SetChannelCount(channels);
        fx.AllocateChannelBuffers(0, channels);
    }

    void Configure(const Path& file, int32_t block, bool bypass = false, float factor = -1.0f)
    {
        ConvolutionParams p;
        p.irFile = file;
        p.convolutionBlockSize = block;
        p.bypassLatencyCompensation = bypass;
        p.sampleRateDecFactor = factor;
        // Automatic gain is off so that the outputs can be compared with the response's own
        // values, such as exactly half the input.
        p.autoGain = false;
        fx.ApplySettings(p);
    }

    // Every channel's output for the channels' inputs, in blocks.
    std::vector<std::vector<float>> Run(const std::vector<std::vector<float>>& in, int block)
    {
        // Expects at least one channel, all of equal length, and a positive block size.
        std::vector<std::vector<float>> out(in.size(), std::vector<float>(in[0].size()));
        for (size_t done = 0; done < in[0].size(); done += static_cast<size_t>(block))
        {
            // The last block may be shorter: 5000 frames in blocks of 256 are 19 full blocks and
            // one of 136, which is why the block length is set again on each pass.
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), in[0].size() - done));
            for (size_t c = 0; c < in.size(); ++c)
                std::copy_n(in[c].begin() + static_cast<long>(done), n, fx.inputs[c]);
            fx.SetBlockLength(n);
            {
                // Only Process runs inside the real-time scope; the copying of inputs and outputs
                // stays outside it.
                platform::RealtimeScope audio;
                fx.Process(0, true);
            }
            for (size_t c = 0; c < in.size(); ++c)
                std::copy_n(fx.outputs[c], n, out[c].begin() + static_cast<long>(done));
        }
        return out;
    }

    // Declared before fx, which is given a pointer into it, so the memory is there first and
    // outlives the module.
    dsptest::ProcessingArea area;
    ConvolutionModule fx;
};

} // namespace

// Checks that the load result, the loaded flag, the exports and the linked exports all agree for
// each folder. Unloading is called in the refused cases too and must leave the same empty state.
TEST_P(ConvolutionLoader, LoadsOnlyOurLibraryOfAMatchingVersion)
{
    const FolderCase& c = GetParam();
    LibraryScope scope(c.folder);
    EXPECT_EQ(LoadConvolutionModule(), c.loads) << ConvolutionModuleLoadError();
    EXPECT_EQ(ConvolutionModuleLoaded(), c.loads);
    EXPECT_EQ(GetConvolutionExports() != nullptr, c.loads);
    EXPECT_EQ(GetLinkedConvolutionExports() != nullptr, c.loads);
    if (c.loads)
    {
        EXPECT_EQ(ConvolutionModuleLoadError(), "");
        EXPECT_STREQ(GetConvolutionModuleVersion().CStr(), QUAVERLY_VOV_VERSION_TEXT);
        EXPECT_STREQ(ConvolutionVersionText().CStr(), "VOV version: " QUAVERLY_VOV_VERSION_TEXT);
        // Loading again while the library is already loaded must succeed as well.
        EXPECT_TRUE(LoadConvolutionModule());
    }
    else
    {
        EXPECT_NE(ConvolutionModuleLoadError().find(c.reason), std::string::npos) << ConvolutionModuleLoadError();
        EXPECT_STREQ(ConvolutionVersionText().CStr(), "VOV version: -");
    }
    UnloadConvolutionModule();
    EXPECT_FALSE(ConvolutionModuleLoaded());
    EXPECT_EQ(GetLinkedConvolutionExports(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ConvolutionLoader,
    testing::Values(FolderCase{"Built", QUAVERLY_VOV_DIR, true, ""},
                    FolderCase{"OtherMajor", QUAVERLY_VOV_OTHER_MAJOR_DIR, false, "version 2.0.0"},
                    FolderCase{"OlderMajor", QUAVERLY_VOV_OLDER_MAJOR_DIR, false, "version 0.9.1"},
                    FolderCase{"NotAnObject", GarbageLibraryFolder(), false, CONVOLUTION_LIBRARY_FILE},
                    FolderCase{"NoneBesideTheProgram", "", false, "was not found"}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST(ConvolutionLibrary, InstancesAreRefusedOutsideTheirLimitsAndCounted)
{
    LibraryScope scope;
    ASSERT_TRUE(LoadConvolutionModule()) << ConvolutionModuleLoadError();
    const ConvolutionExports& x = *GetConvolutionExports();
    // Counts are compared with this starting value, so the test does not depend on the library
    // having no instances at the start.
    const int32_t before = x.getNumInstances();
    EXPECT_EQ(x.create(44100, 2, 0), -1);
    EXPECT_EQ(x.create(44100, 0, 256), -1);
    EXPECT_EQ(x.create(44100, 17, 256), -1);
    EXPECT_EQ(x.create(0, 2, 256), -1);
    const int32_t a = x.create(44100, 2, 256);
    const int32_t b = x.create(48000, 1, 64);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(x.getNumInstances(), before + 2);
    // Channels count from 0, so 2 is out of range for a stereo instance and gives -1, while the
    // valid channel 1 gives a length of 0.
    EXPECT_EQ(x.getImpulse(a, 2, nullptr, 0), -1);
    EXPECT_EQ(x.getImpulse(a, 1, nullptr, 0), 0); // nothing committed yet
    x.free(a);
    // Freeing a handle twice, or freeing -1, must not lower the count again: b is still alive, so
    // one instance more than before remains.
    x.free(a);
    x.free(-1);
    EXPECT_EQ(x.getNumInstances(), before + 1);
    EXPECT_EQ(x.getNumTailSamples(a), 0);
    x.free(b);
    EXPECT_EQ(x.getNumInstances(), before);
}

TEST(ConvolutionLibrary, AUnitImpulseDelaysByTheBlockSizeAndTheSettingsTakeEffectAtTheCommit)
{
    LibraryScope scope;
    ASSERT_TRUE(LoadConvolutionModule()) << ConvolutionModuleLoadError();
    const ConvolutionExports& x = *GetConvolutionExports();
    const int32_t h = x.create(44100, 1, 128);
    const float one = 1.0f;
    const float* response = &one;
    x.setIR(h, &response, 1, 1, 44100, 44100);
    x.commit(h);
    EXPECT_EQ(x.getNumTailSamples(h), 1);

    const std::vector<float> in = testsupport::UniformNoise(2000, 1);
    std::vector<float> out(in.size());
    const float* input = in.data();
    float* output = out.data();
    // Neither 700 nor 1300 is a multiple of 128, so the instance has to carry a partial block from
    // one call to the next without a gap. Input frame 0 comes out at frame 128.
    x.process(h, &input, &output, 700);
    input += 700;
    output += 700;
    x.process(h, &input, &output, 1300);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], i < 128 ? 0.0f : in[i - 128], 1e-5f) << i;

    // Ten ms of pre-delay: nothing until the commit, then 441 frames more.
    x.setParameters(h, 10.0f, 1.0f, 20000.0f, 20.0f, 1.0f, 20000.0f, 20.0f, 0, 0, -1.0f);
    // The new settings are still pending, so the tail is that of the old response. After the
    // commit it is 10 ms at 44100 Hz, 441 frames, plus the one frame of the response.
    EXPECT_EQ(x.getNumTailSamples(h), 1);
    x.commit(h);
    EXPECT_EQ(x.getNumTailSamples(h), 442);
    // The impulse read back includes the pre-delay but not the block delay: the 1 sits at frame
    // 441, not at 441 + 128.
    float impulse[442];
    EXPECT_EQ(x.getImpulse(h, 0, impulse, 442), 442);
    EXPECT_EQ(impulse[440], 0.0f);
    EXPECT_EQ(impulse[441], 1.0f);
    x.free(h);
}

// With compensation the dry signal waits for the wet one, so frame 1024 is 1.5 × in[0]. With the
// bypass the reported latency is 0 and the dry signal passes at once, but the wet one is still
// 1024 frames late, so frame 1024 is in[1024] + 0.5 × in[0].
TEST(ConvolutionEffect, TheDrySignalIsDelayedByExactlyTheLatencyAndTheWetByTheSame)
{
    LibraryScope scope;
    ASSERT_TRUE(LoadConvolutionModule()) << ConvolutionModuleLoadError();
    testsupport::TempDir dir;
    // An impulse response of one frame of 0.5 (16-bit: 16384).
    const Path file = NativePath(dir.WriteFile("unit.wav", testsupport::WavInt16(1, 44100, {16384})));
    for (const bool bypass : {false, true})
    {
        ModuleRig rig(2);
        rig.fx.dryLevel = 1.0f;
        // The comparison starts at the first frame, so the dry level must already have arrived at
        // 1 there.
        rig.fx.SettleRamps();
        rig.Configure(file, 1024, bypass);
        EXPECT_EQ(rig.fx.GetLatency(), bypass ? 0 : 1024);
        const std::vector<float> in = testsupport::UniformNoise(5000, 2);
        const auto out = rig.Run({in, in}, 256);
        const size_t dryDelay = bypass ? 0 : 1024;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const float dry = i < dryDelay ? 0.0f : in[i - dryDelay];
            const float wet = i < 1024 ? 0.0f : 0.5f * in[i - 1024];
            ASSERT_NEAR(out[1][i], dry + wet, 1e-5f) << (bypass ? "bypassed" : "compensated") << " frame " << i;
        }
    }
}

TEST(ConvolutionEffect, AStereoResponseRepeatsOverSixChannelsAndAHalfRateOneKeepsItsLength)
{
    LibraryScope scope;
    ASSERT_TRUE(LoadConvolutionModule()) << ConvolutionModuleLoadError();
    testsupport::TempDir dir;
    // Left: an impulse at frame 0; right: one at frame 3, half as loud.
    std::vector<float> frames(2 * 8, 0.0f);
    frames[0] = 1.0f;
    // Samples are interleaved: frame 3 of two channels, right channel, is index 7.
    frames[2 * 3 + 1] = 0.5f;
    const Path stereo = NativePath(dir.WriteFile("stereo.wav", testsupport::WavFloat32(2, 44100, frames)));
    ModuleRig rig(6);
    rig.Configure(stereo, 64);
    EXPECT_EQ(rig.fx.channelMismatch, 1);
    EXPECT_EQ(rig.fx.irChannels, 6);
    std::vector<std::vector<float>> in(6, std::vector<float>(256, 0.0f));
    for (auto& channel : in)
        channel[10] = 1.0f;
    const auto out = rig.Run(in, 128);
    for (int c = 0; c < 6; ++c)
    {
        // Even channels take the left response and odd ones the right. The input impulse at frame
        // 10 plus the block of 64 gives 74, and the right response's 3 frames make it 77. The
        // rig's processing block of 128 adds no delay.
        const size_t at = c % 2 == 0 ? 74u : 77u;
        EXPECT_NEAR(out[static_cast<size_t>(c)][at], c % 2 == 0 ? 1.0f : 0.5f, 1e-5f) << "channel " << c;
    }

    // A response recorded at 22050 Hz: processed at 22050 Hz, and as long in
    // seconds at the module's rate.
    std::vector<float> decay(1000);
    for (size_t i = 0; i < decay.size(); ++i)
        decay[i] = std::exp(-static_cast<float>(i) / 200.0f);
    const Path half = NativePath(dir.WriteFile("half.wav", testsupport::WavFloat32(1, 22050, decay)));
    ModuleRig mono(1);
    mono.Configure(half, 256);
    const ConvolutionExports& x = *GetConvolutionExports();
    // A null buffer of size 0 asks only for the length. 1000 frames at 22050 Hz last as long as
    // 2000 at 44100 Hz, with one frame allowed for rounding, while irLength stays in the
    // response's own frames.
    EXPECT_NEAR(x.getImpulse(mono.fx.instance, 0, nullptr, 0), 2000, 1);
    EXPECT_EQ(mono.fx.irLength, 1000);

    // An unreadable file leaves the running instance alone.
    const int32_t running = mono.fx.instance;
    // The file starts like a WAV but holds no usable chunks. The new block size of 512 comes in
    // the same call and must be dropped too, so the latency stays at 256.
    mono.Configure(NativePath(dir.WriteFile("broken.wav", "RIFF....WAVEjunk")), 512);
    EXPECT_EQ(mono.fx.instance, running);
    EXPECT_EQ(mono.fx.GetLatency(), 256);
}
