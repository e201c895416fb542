// The convolution module's own side (loading decisions, rates, latency,
// busy periods, tail) against a recording stand-in for the extension and
// the sample import, installed through the module's link. The real library
// and sample import are tested in tests/engine/samples.

#include "engine/effects/ConvolutionExtension.h"
#include "engine/effects/ConvolutionLink.h"
#include "engine/effects/ConvolutionModule.h"

#include "platform/rt/PF_Realtime.h"
#include "tests/engine/dsp/DspTestBuffers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// What the stand-in library saw, and how it answers.
struct FakeLibrary
{
    // What one created instance was told. The pre-delay of -1 and the empty response mark calls
    // that have not come yet.
    struct Instance
    {
        int32_t rate = 0, channels = 0, block = 0;
        std::vector<std::vector<float>> ir;
        int32_t irRate = 0, processingRate = 0;
        float preDelay = -1.0f;
        int32_t commits = 0;
    };
    // Freed instances are erased, so the size shows whether a reload released the instance it
    // replaced.
    std::map<int32_t, Instance> live;
    // Handles are never reused, so a different handle proves that a new instance was made.
    int32_t nextHandle = 0;
    // Successful creations only; a refused Create does not count.
    int32_t creates = 0;
    // Counted over all instances, so it keeps rising across a reload.
    int32_t parameterCalls = 0;
    int32_t tail = 100;
    float wet = 0.25f; // every output frame the library writes

    // The files the stand-in import knows: name -> (rate, channels, frames).
    struct File
    {
        int32_t rate, channels, frames;
    };
    std::map<std::string, File> files;
    // Counts attempts, including those for files that are not in the map.
    int32_t reads = 0;
    // While set, reading waits until `release` is set.
    std::mutex gate;
    // Signals both ways: Read announces that it has started, and a test announces that reading may
    // go on. Hence notify_all and a predicate on each side.
    std::condition_variable opened;
    // Both flags are guarded by the gate, since the reload runs on another thread than the test.
    bool holdReads = false;
    bool reading = false;
};

// The exports are plain function pointers without a context argument, so they reach the current
// rig's library through this global. Null stands for a library that is not installed.
FakeLibrary* fake = nullptr;

int32_t Create(int32_t rate, int32_t channels, int32_t block)
{
    if (block < 1 || channels < 1)
        return -1;
    ++fake->creates;
    const int32_t handle = fake->nextHandle++;
    fake->live[handle] = {rate, channels, block, {}, 0, 0, -1.0f, 0};
    return handle;
}
void Free(int32_t handle)
{
    fake->live.erase(handle);
}
void Reset(int32_t) {}
void SetIR(int32_t handle, const float* const* channels, int32_t frames, int32_t count, int32_t irRate,
           int32_t processingRate)
{
    // Here and in the other calls, at() throws for a handle that was freed or never created, so a
    // stale handle fails the test instead of making a new entry.
    FakeLibrary::Instance& i = fake->live.at(handle);
    i.ir.clear();
    // The samples are copied, so the record does not depend on how long the caller keeps its
    // arrays. The count is that of the response's arrays and may be smaller than the instance's
    // channels: a mono file in a stereo module gives 1.
    for (int32_t c = 0; c < count; ++c)
        i.ir.emplace_back(channels[c], channels[c] + frames);
    i.irRate = irRate;
    i.processingRate = processingRate;
}
void Process(int32_t handle, const float* const*, float* const* outputs, int32_t frames)
{
    // The input is ignored and the output overwritten, so the wet part is a recognisable constant.
    // The width comes from the instance, not from the caller: an instance made for two channels
    // writes two outputs even if the module now has one.
    for (int32_t c = 0; c < fake->live.at(handle).channels; ++c)
        std::fill(outputs[c], outputs[c] + frames, fake->wet);
}
int32_t Instances()
{
    return static_cast<int32_t>(fake->live.size());
}
int32_t Tail(int32_t)
{
    return fake->tail;
}
int32_t Impulse(int32_t, int32_t, float*, int32_t)
{
    return 0;
}
void SetParameters(int32_t handle, float preDelay, float, float, float, float, float, float, int32_t, int32_t, float)
{
    ++fake->parameterCalls;
    // The pre-delay alone is kept, as a witness that the settings reached this instance.
    fake->live.at(handle).preDelay = preDelay;
}
void SetEnvelope(int32_t, int32_t, const float*, const float*) {}
void Commit(int32_t handle)
{
    ++fake->live.at(handle).commits;
}

// The order must match the fields of ConvolutionExports. Free, Reset and Commit have the same
// signature, so the compiler would not notice if they were swapped.
const ConvolutionExports FAKE_EXPORTS{&Create, &Free,         &Reset,         &SetIR,       &Process, &Instances,
                                      &Tail,   &Impulse,      &SetParameters, &SetEnvelope, &Commit};

const ConvolutionExports* Exports() noexcept
{
    return fake != nullptr ? &FAKE_EXPORTS : nullptr;
}

// File channel c, frame f holds 100 c + f.
bool Read(const Path& path, ImpulseResponseFile& file)
{
    std::unique_lock<std::mutex> lock(fake->gate);
    ++fake->reads;
    // The flag is set and announced before the wait, so a test can tell that a reload has got this
    // far. The wait releases the gate while it blocks, which lets the test take it and clear
    // holdReads; with no hold it returns at once.
    fake->reading = true;
    fake->opened.notify_all();
    fake->opened.wait(lock, [] { return !fake->holdReads; });
    fake->reading = false;
    const auto found = fake->files.find(path.ToString(PathStyle::SLASH).CStr());
    if (found == fake->files.end())
        return false;
    file.sampleRate = found->second.rate;
    file.channels = found->second.channels;
    file.frames = found->second.frames;
    file.samples.resize(static_cast<size_t>(file.channels * file.frames));
    // Channels lie one after the other. In room.wav, frame 5 of channel 1 is at index 305 and
    // holds 105, so a sample's value tells where it came from.
    for (int32_t c = 0; c < file.channels; ++c)
        for (int32_t f = 0; f < file.frames; ++f)
            file.samples[static_cast<size_t>(c * file.frames + f)] = static_cast<float>(100 * c + f);
    return true;
}

const ConvolutionLink FAKE_LINK{&Exports, &Read};

Path FileNamed(const char* name)
{
    return Path(String(name), false);
}

// A module set up as a slot sets it up, with its own channel buffers (and
// dry block), against the stand-in library.
struct ConvolutionRig
{
    explicit ConvolutionRig(int channels = 2, bool withLibrary = true)
    {
        library.files["room.wav"] = {44100, 2, 300};
        library.files["mono.wav"] = {44100, 1, 200};
        library.files["half.wav"] = {22050, 1, 100};
        if (withLibrary)
            fake = &library;
        InstallConvolutionLink(&FAKE_LINK);
        fx.SetBufferBase(area.data());
        fx.SetSampleRate(44100.0f);
        fx.SetChannelCount(channels);
        fx.AllocateChannelBuffers(0, channels);
    }
    ~ConvolutionRig()
    {
        InstallConvolutionLink(nullptr);
        fake = nullptr;
    }

    // The defaults describe a plain load: the automatic factor, compensation on, length preserved.
    // A null name gives an empty file reference, which is a valid setting and not a failed load.
    int32_t Configure(const char* file, int32_t block = 256, float factor = -1.0f, float preDelay = 0.0f,
                      bool bypass = false, bool preserve = true)
    {
        ConvolutionParams p;
        p.irFile = file != nullptr ? FileNamed(file) : Path();
        p.convolutionBlockSize = block;
        p.sampleRateDecFactor = factor;
        p.preDelay = preDelay;
        p.bypassLatencyCompensation = bypass;
        p.preserveLengthIR = preserve;
        return fx.ApplySettings(p);
    }

    // One block through Process (set 0, replacing) on the audio thread.
    void Block(int frames)
    {
        fx.SetBlockLength(frames);
        // The real-time scope covers Process alone; setting the block length stays outside it.
        platform::RealtimeScope audio;
        fx.Process(0, true);
    }

    // The first channel's output for an input of `in` on every channel.
    std::vector<float> Run(const std::vector<float>& in, int block)
    {
        std::vector<float> out(in.size());
        for (size_t done = 0; done < in.size(); done += static_cast<size_t>(block))
        {
            // The last block may be shorter: 600 frames in blocks of 128 run as four full blocks
            // and one of 88.
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), in.size() - done));
            for (int c = 0; c < fx.inputCount; ++c)
                std::copy_n(in.begin() + static_cast<long>(done), n, fx.inputs[c]);
            Block(n);
            std::copy_n(fx.outputs[0], n, out.begin() + static_cast<long>(done));
        }
        return out;
    }

    // Throws when the module has no instance, as its handle is then -1.
    const FakeLibrary::Instance& Running() const { return library.live.at(fx.instance); }

    FakeLibrary library;
    dsptest::ProcessingArea area;
    // Declared last and so destroyed first, while the buffer area and the library it was set up
    // with still exist.
    ConvolutionModule fx;
};

// Starts at 1 so that a 0 in the output can only be silence; a value v came from frame v - 1.
std::vector<float> Ramp(int frames)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(i + 1);
    return x;
}

} // namespace

TEST(ConvolutionModule, WithoutTheLibraryItStoresNothingAndOutputsExactSilence)
{
    ConvolutionRig rig(2, false);
    EXPECT_EQ(rig.Configure("room.wav"), 0);
    EXPECT_EQ(rig.fx.instance, -1);
    EXPECT_EQ(rig.fx.blockSize, -1);
    EXPECT_TRUE(rig.fx.impulsePath.IsEmpty());
    EXPECT_EQ(rig.fx.GetLatency(), 0);
    // With the dry level fully up, silence shows that the dry signal is held back too and not just
    // the missing wet part. Settling the ramps puts the level in force from the first frame.
    rig.fx.dryLevel = 1.0f;
    rig.fx.SettleRamps();
    const std::vector<float> out = rig.Run(Ramp(600), 128);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

TEST(ConvolutionModule, OnlyTheFileTheFactorTheBlockSizeAndThePreserveFlagReload)
{
    ConvolutionRig rig;
    rig.Configure("room.wav");
    ASSERT_EQ(rig.library.creates, 1);
    EXPECT_EQ(rig.Running().commits, 2); // the response, then the settings
    EXPECT_EQ(rig.Running().block, 256);

    struct Step
    {
        const char* what;
        const char* file;
        int32_t block;
        float factor;
        bool preserve;
        bool reloads;
    };
    // NaN compares unequal even to itself, so a plain comparison with the stored factor would
    // reload on every call.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The steps build on each other: each is compared with the settings the one before it left, so
    // a reloading step changes just one of the four values.
    for (const Step s : {Step{"pre-delay alone", "room.wav", 256, -1.0f, true, false},
                         Step{"factor 0 is the automatic choice", "room.wav", 256, 0.0f, true, false},
                         Step{"a factor that is not a number too", "room.wav", 256, nan, true, false},
                         Step{"another file", "mono.wav", 256, -1.0f, true, true},
                         Step{"another block size", "mono.wav", 512, -1.0f, true, true},
                         Step{"another factor", "mono.wav", 512, 2.0f, true, true},
                         Step{"the preserve flag", "mono.wav", 512, 2.0f, false, true}})
    {
        const int32_t creates = rig.library.creates;
        const int32_t reads = rig.library.reads;
        const int32_t calls = rig.library.parameterCalls;
        // The first load used a pre-delay of 0 and a new instance starts at -1, so 42 can only be
        // there if this call passed it on, with or without a reload.
        rig.Configure(s.file, s.block, s.factor, 42.0f, false, s.preserve);
        EXPECT_EQ(rig.library.creates - creates, s.reloads ? 1 : 0) << s.what;
        EXPECT_EQ(rig.library.reads - reads, s.reloads ? 1 : 0) << s.what;
        EXPECT_EQ(rig.library.parameterCalls - calls, 1) << s.what;
        EXPECT_EQ(rig.Running().preDelay, 42.0f) << s.what;
        EXPECT_EQ(rig.library.live.size(), 1u) << s.what;
        EXPECT_EQ(rig.fx.GetLatency(), s.block) << s.what;
    }
}

TEST(ConvolutionModule, AFailedLoadKeepsTheRunningInstanceAndItsLatency)
{
    ConvolutionRig rig;
    rig.Configure("room.wav", 512);
    const int32_t running = rig.fx.instance;
    struct Step
    {
        const char* what;
        const char* file;
        int32_t block;
    };
    for (const Step s : {Step{"an unreadable file", "missing.wav", 1024}, Step{"block size 0", "mono.wav", 0},
                         Step{"a negative block size", "room.wav", -5}})
    {
        // The factor of 2 is refused together with the rest: a failed load must not leave a mix of
        // old and new settings behind, or the next comparison would start from values the instance
        // does not have.
        rig.Configure(s.file, s.block, 2.0f);
        EXPECT_EQ(rig.fx.instance, running) << s.what;
        EXPECT_EQ(rig.fx.blockSize, 512) << s.what;
        EXPECT_EQ(rig.fx.sampleRateFactor, ConvolutionModule::AUTOMATIC_FACTOR) << s.what;
        EXPECT_EQ(rig.fx.GetLatency(), 512) << s.what;
        EXPECT_STREQ(rig.fx.impulsePath.ToString(PathStyle::SLASH).CStr(), "room.wav") << s.what;
        EXPECT_EQ(rig.library.live.size(), 1u) << s.what;
    }
    // The settings still reach the running instance.
    rig.Configure("missing.wav", 1024, 2.0f, 33.0f);
    // Settings that need no reload are applied even though the file could not be read.
    EXPECT_EQ(rig.Running().preDelay, 33.0f);

    // An empty file reference replaces the instance with one that has no
    // response.
    rig.Configure(nullptr, 128);
    EXPECT_NE(rig.fx.instance, running);
    EXPECT_TRUE(rig.Running().ir.empty());
    EXPECT_EQ(rig.fx.GetLatency(), 128);
}

// The told rate is the one the library is given for the response itself; the processing rate is
// the one it is to run at.
struct RateCase
{
    int32_t fileRate;
    float factor;
    bool preserve;
    int32_t toldRate;
    float processingRate;
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.fileRate << " Hz, factor " << c.factor << (c.preserve ? ", preserved" : "");
}

class ConvolutionRates : public testing::TestWithParam<RateCase>
{
};

TEST_P(ConvolutionRates, TheProcessingRateFollowsTheResponsesRate)
{
    const RateCase c = GetParam();
    int32_t irRate = c.fileRate;
    float processing = 0.0f;
    // The response's rate goes in as the file's and comes back as the one to tell the library, so
    // it must be set before the call.
    ConvolutionModule::ChooseRates(44100.0f, c.factor, c.preserve, irRate, processing);
    EXPECT_EQ(irRate, c.toldRate);
    EXPECT_FLOAT_EQ(processing, c.processingRate);
}

// At 44100 Hz the automatic choice divides the engine rate: by 2 for 22050, by 2.5 for 16000,
// which gives 17640, and not at all for 48000, as it never goes above the engine rate here. With a
// factor of 2 the processing rate halves either way, but the told rate halves only when the length
// is not preserved. The factors 0 and infinity count as automatic.
INSTANTIATE_TEST_SUITE_P(
    Rates, ConvolutionRates,
    testing::Values(RateCase{22050, -1.0f, true, 22050, 22050.0f}, RateCase{48000, -1.0f, true, 48000, 44100.0f},
                    RateCase{4000, -1.0f, true, 4000, 44100.0f}, RateCase{16000, -1.0f, true, 16000, 17640.0f},
                    RateCase{44100, 2.0f, false, 22050, 22050.0f}, RateCase{44100, 2.0f, true, 44100, 22050.0f},
                    RateCase{22050, 0.0f, false, 22050, 22050.0f},
                    RateCase{22050, std::numeric_limits<float>::infinity(), false, 22050, 22050.0f}));

TEST(ConvolutionModule, TheLibraryHearsTheChosenRates)
{
    ConvolutionRig rig;
    rig.Configure("half.wav");
    EXPECT_EQ(rig.Running().irRate, 22050);
    EXPECT_EQ(rig.Running().processingRate, 22050);
    // The instance is created at the engine rate; the halved rate applies to the response and its
    // processing.
    EXPECT_EQ(rig.Running().rate, 44100);
}

TEST(ConvolutionModule, ResponseChannelsRepeatOverTheModulesChannels)
{
    struct Case
    {
        int moduleChannels;
        const char* file;
        std::vector<int> fileChannels;
        bool mismatch;
    };
    // With more module channels than file channels the file's repeat: array k takes channel k
    // modulo 2. With fewer, the surplus is dropped and counts as a mismatch. A mono response stays
    // a single array and is no mismatch.
    for (const Case& c : {Case{6, "room.wav", {0, 1, 0, 1, 0, 1}, true}, Case{2, "mono.wav", {0}, false},
                          Case{2, "room.wav", {0, 1}, false}, Case{1, "room.wav", {0}, true}})
    {
        ConvolutionRig rig(c.moduleChannels);
        rig.Configure(c.file);
        const FakeLibrary::Instance& running = rig.Running();
        EXPECT_EQ(running.channels, c.moduleChannels);
        ASSERT_EQ(running.ir.size(), c.fileChannels.size()) << c.file;
        // Frame 5 reads 5 from file channel 0 and 105 from channel 1, so one sample per array is
        // enough to identify its source.
        for (size_t k = 0; k < running.ir.size(); ++k)
            EXPECT_EQ(running.ir[k][5], static_cast<float>(100 * c.fileChannels[k] + 5)) << c.file << " array " << k;
        EXPECT_EQ(rig.fx.channelMismatch != 0, c.mismatch);
        EXPECT_EQ(rig.fx.irChannels, static_cast<int32_t>(c.fileChannels.size()));
    }
}

// A new channel count reads no file by itself (it may come under the engine
// lock or before a block): the module is silent until the reload for the
// count, which brings the values the running instance had; the same count
// or a new rate reload nothing.
TEST(ConvolutionModule, ANewChannelCountReloadsLaterWithTheSameValuesAndTheSameCountOrANewRateDoesNot)
{
    ConvolutionRig rig(2);
    rig.Configure("room.wav", 256, -1.0f, 17.0f);
    rig.fx.SetChannelCount(2);
    // The new rate is only remembered here; it reaches the library with the reload that the
    // channel count causes further down.
    rig.fx.SetSampleRate(48000.0f);
    EXPECT_EQ(rig.library.creates, 1);
    EXPECT_FALSE(rig.fx.NeedsReload());
    EXPECT_EQ(rig.Running().rate, 44100); // until the next reload
    EXPECT_GT(rig.Run(std::vector<float>(256, 1.0f), 256)[0], 0.0f);

    const int32_t reads = rig.library.reads;
    rig.fx.SetChannelCount(1);
    EXPECT_EQ(rig.library.reads, reads);
    EXPECT_EQ(rig.library.creates, 1);
    EXPECT_TRUE(rig.fx.NeedsReload());
    // The two-channel instance still exists, so this silence comes from the pending reload and not
    // from a missing instance.
    for (float x : rig.Run(std::vector<float>(512, 1.0f), 256))
        ASSERT_EQ(x, 0.0f);

    rig.fx.FinishChannelChange();
    EXPECT_FALSE(rig.fx.NeedsReload());
    EXPECT_EQ(rig.library.creates, 2);
    EXPECT_EQ(rig.Running().channels, 1);
    EXPECT_EQ(rig.Running().rate, 48000);
    EXPECT_EQ(rig.Running().ir.size(), 1u);
    EXPECT_EQ(rig.fx.GetLatency(), 256);
    // The new instance sounds as the old one did.
    EXPECT_EQ(rig.Running().preDelay, 17.0f);
    // The instance is new and its count started at 0: one commit for the response, one for the
    // settings.
    EXPECT_EQ(rig.Running().commits, 2);
    EXPECT_GT(rig.Run(std::vector<float>(256, 1.0f), 256)[0], 0.0f);
    rig.fx.FinishChannelChange(); // nothing left to do
    EXPECT_EQ(rig.library.creates, 2);
}

// A reload for a new channel count that cannot read its file keeps the old
// instance, which was made for other channels: the module stays silent (it
// never hands the library a block of another width) until a reload works.
TEST(ConvolutionModule, AFailedReloadForANewChannelCountStaysSilentUntilOneWorks)
{
    ConvolutionRig rig(2);
    rig.Configure("room.wav", 256);
    // The first load worked, so only the reload for the new channel count meets the missing file.
    rig.library.files.erase("room.wav");
    rig.fx.SetChannelCount(1);
    rig.fx.FinishChannelChange();
    EXPECT_TRUE(rig.fx.NeedsReload());
    EXPECT_EQ(rig.Running().channels, 2);
    for (float x : rig.Run(std::vector<float>(512, 1.0f), 256))
        ASSERT_EQ(x, 0.0f);

    rig.library.files["room.wav"] = {44100, 2, 300};
    // File, block size and factor equal the stored ones, which would normally reload nothing; the
    // pending channel count has to force it.
    rig.Configure("room.wav", 256);
    EXPECT_FALSE(rig.fx.NeedsReload());
    EXPECT_EQ(rig.Running().channels, 1);
    EXPECT_GT(rig.Run(std::vector<float>(256, 1.0f), 256)[0], 0.0f);
}

TEST(ConvolutionModule, TheDrySignalIsDelayedByExactlyTheLatencyUnlessCompensationIsBypassed)
{
    struct Case
    {
        const char* what;
        int32_t block;
        bool bypass;
        bool send;
        int32_t latency;
        int32_t dryDelay;
    };
    // The block sizes lie on both sides of the 256 frames processed at a time, so the delay is
    // tested both longer and shorter than a block. The send case still reports its latency of 300
    // but leaves the dry signal undelayed.
    for (const Case& c : {Case{"compensated", 1024, false, false, 1024, 1024},
                          Case{"short blocks", 100, false, false, 100, 100},
                          Case{"bypassed", 1024, true, false, 0, 0}, Case{"as a send", 300, false, true, 300, 0}})
    {
        ConvolutionRig rig(2);
        // A silent library leaves only the dry signal in the output, so it can be compared
        // exactly.
        rig.library.wet = 0.0f;
        rig.fx.dryLevel = 1.0f;
        rig.fx.SettleRamps();
        rig.Configure("mono.wav", c.block, -1.0f, 0.0f, c.bypass);
        EXPECT_EQ(rig.fx.GetLatency(), c.latency) << c.what;
        const std::vector<float> in = Ramp(4000);
        std::vector<float> out(in.size());
        for (size_t done = 0; done < in.size(); done += 256)
        {
            const int n = static_cast<int>(std::min<size_t>(256, in.size() - done));
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n(in.begin() + static_cast<long>(done), n, rig.fx.inputs[ch]);
            // Calling PrepareBlock before each block is what sets the send case apart; it has to
            // come after the inputs are filled and before Process.
            if (c.send)
                rig.fx.PrepareBlock();
            rig.Block(n);
            std::copy_n(rig.fx.outputs[1], n, out.begin() + static_cast<long>(done));
        }
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], i < static_cast<size_t>(c.dryDelay) ? 0.0f : in[i - static_cast<size_t>(c.dryDelay)])
                << c.what << " frame " << i;
    }
}

TEST(ConvolutionModule, SwitchingCompensationOnWithoutAReloadGivesItRings)
{
    ConvolutionRig rig(1);
    rig.library.wet = 0.0f;
    rig.fx.dryLevel = 1.0f;
    rig.fx.SettleRamps();
    rig.Configure("mono.wav", 64, -1.0f, 0.0f, true);
    // With compensation bypassed nothing is delayed, so no ring is allocated. The second call
    // changes that flag alone, which does not reload, so the rings have to be made outside the
    // loading path.
    EXPECT_EQ(rig.fx.latencyRings[0], nullptr);
    rig.Configure("mono.wav", 64, -1.0f, 0.0f, false);
    EXPECT_EQ(rig.library.creates, 1);
    ASSERT_NE(rig.fx.latencyRings[0], nullptr);
    // Blocks of 50 do not divide the delay of 64, so the ring is read across block borders. The
    // ramp's first value, 1, arrives at frame 64, and frame 199 carries input frame 135, whose
    // value is 136.
    const std::vector<float> out = rig.Run(Ramp(200), 50);
    EXPECT_EQ(out[63], 0.0f);
    EXPECT_EQ(out[64], 1.0f);
    EXPECT_EQ(out[199], 136.0f);
}

TEST(ConvolutionModule, TheTailRingsForTheLibrarysTailPlusTheBlockSize)
{
    ConvolutionRig rig(2);
    rig.library.tail = 1000;
    rig.Configure("room.wav", 256);
    EXPECT_FALSE(rig.fx.IsActive());
    rig.fx.SetActive(true);
    rig.Run(Ramp(128), 128);
    // Switching off only starts the tail: the module goes on reporting itself active until enough
    // further frames have been processed.
    rig.fx.SetActive(false);
    int frames = 128;
    // The bound makes a tail that never ends fail the test instead of hanging it.
    while (rig.fx.IsActive() && frames < 10000)
    {
        rig.Run(std::vector<float>(128, 0.0f), 128);
        frames += 128;
    }
    // The count passes 1000 + 256 after the block that brings it to 1280, and
    // ends the tail in the block after that.
    EXPECT_EQ(frames, 1280 + 128);
    rig.fx.SetActive(true);
    rig.fx.SetActive(false);
    EXPECT_TRUE(rig.fx.IsActive());
    // Update drops a ringing tail at once, without any further blocks.
    rig.fx.Update();
    EXPECT_FALSE(rig.fx.IsActive());
}

TEST(ConvolutionModule, BlocksProcessedWhileAReloadRunsAreExactlySilent)
{
    ConvolutionRig rig(2);
    rig.Configure("room.wav", 64);
    EXPECT_EQ(rig.Run(Ramp(64), 64)[10], 0.25f);

    {
        // The hold is set before the thread starts, so the reload cannot slip through before the
        // silent blocks are checked.
        std::lock_guard<std::mutex> lock(rig.library.gate);
        rig.library.holdReads = true;
    }
    std::thread control([&] { rig.Configure("mono.wav", 64); });
    {
        std::unique_lock<std::mutex> lock(rig.library.gate);
        // Once Read reports that it has begun, the reload is known to be in progress and stays
        // there until this thread lifts the hold.
        rig.library.opened.wait(lock, [&] { return rig.library.reading; });
    }
    // The reload is under way (busy): every block is silent.
    for (int i = 0; i < 5; ++i)
        for (float v : rig.Run(Ramp(64), 64))
            ASSERT_EQ(v, 0.0f);
    {
        std::lock_guard<std::mutex> lock(rig.library.gate);
        rig.library.holdReads = false;
    }
    rig.library.opened.notify_all();
    // Joining first makes sure that the new instance is in place; its very first frame must then
    // sound in full.
    control.join();
    const std::vector<float> after = rig.Run(Ramp(64), 64);
    EXPECT_EQ(after[0], 0.25f);
    EXPECT_EQ(rig.library.creates, 2);
}

TEST(ConvolutionModule, CommittingReachesTheInstanceAndTheDestructorFreesIt)
{
    {
        ConvolutionRig rig(2);
        rig.Configure("room.wav", 64);
        const int32_t commits = rig.Running().commits;
        rig.fx.CommitParameters();
        EXPECT_EQ(rig.Running().commits, commits + 1);
        // Committing uses the same busy mark that silences blocks during a reload, so it has to be
        // cleared again afterwards.
        EXPECT_EQ(rig.fx.busy, 0);
        FakeLibrary& library = rig.library;
        {
            ConvolutionModule other;
            other.SetSampleRate(44100.0f);
            other.Configure(FileNamed("mono.wav"), -1.0f, 32, 0, 1, 20000, 20, 1, 20000, 20, false, false, true, false,
                            -1.0f, false, nullptr, nullptr);
            EXPECT_EQ(library.live.size(), 2u);
        }
        EXPECT_EQ(library.live.size(), 1u);
    }
}
