// The engine host: silence rules, the overload guard, rate choice and
// conversion, event positions and sub-block mode. Driven through a
// VstEffectAdapter, the engine host the plug-in uses, with a test processor.

#include "ab/src/VstEffectAdapter.h"

#include "tests/ab/RecordingHost.h"
#include "tests/ab/TestProcessor.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace vst = platform::vst;
using abtest::Signal;
using abtest::TestAdapter;
using abtest::TestProcessor;

namespace
{

// Host buffers for one block, prefilled so that silence is visible.
struct Block
{
    // The fill of 9 is a value the tests' processors do not produce, so a frame the host fails to
    // write cannot pass for silence.
    Block(int32_t channels, int32_t frames, float fill = 9.0f)
        : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), fill))
    {
        // The pointers refer to the vectors in `data`, so those must not be resized, and a copied
        // Block would still point into the one it was copied from.
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    float** Ptrs() { return pointers.data(); }
    // Accepts exact zeros only; one frame left at its fill value makes the block count as not
    // silent.
    bool Silent() const
    {
        for (const auto& channel : data)
            for (float x : channel)
                if (x != 0.0f)
                    return false;
        return true;
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// Runs `frames` host frames through the engine host (inputs and outputs of
// two channels) and appends output 0 to `out`.
void RunHost(EngineHost& host, int32_t frames, std::vector<float>& out, const float* input = nullptr)
{
    // Both buffers are new for each call, so audio carried from one call to the next can only come
    // from the host's own state. `input`, when given, must hold `frames` values and feeds channel
    // 0 alone.
    Block in(2, frames, 0.0f), o(2, frames);
    if (input != nullptr)
        std::copy(input, input + frames, in.data[0].begin());
    host.Process(in.Ptrs(), o.Ptrs(), 2, 2, frames);
    out.insert(out.end(), o.data[0].begin(), o.data[0].end());
}

// Makes the two lock calls reachable for the test, which plays the part of a configuration change
// on another thread.
class LockingAdapter : public TestAdapter
{
public:
    using EngineHost::LockConfiguration;
    using EngineHost::UnlockConfiguration;
};

} // namespace

TEST(EngineHost, AnInactiveInterfaceIsSilentAndLeavesTheProcessorAlone)
{
    auto host = std::make_unique<TestAdapter>();
    host->processor.refuseRate = 48000; // and conversion is off
    EXPECT_FALSE(host->CanUseSampleRate(48000));
    host->SetHostSampleRate(48000);
    EXPECT_FALSE(host->IsActive());
    Block o(2, 256);
    host->Process(nullptr, o.Ptrs(), 0, 2, 256);
    EXPECT_TRUE(o.Silent());
    EXPECT_EQ(host->processor.calls, 0);

    // A rate the processor accepts brings it back.
    host->SetHostSampleRate(44100);
    EXPECT_TRUE(host->IsActive());
    host->Process(nullptr, o.Ptrs(), 0, 2, 256);
    EXPECT_EQ(host->processor.calls, 1);
    // The silent block left zeros in this buffer, so 0.5 can only be new output from the
    // processor.
    EXPECT_EQ(o.data[0][0], 0.5f);
}

TEST(EngineHost, ABlockDuringAConfigurationChangeIsSilentWithoutWaiting)
{
    auto host = std::make_unique<LockingAdapter>();
    std::atomic<bool> locked{false}, release{false};
    std::thread configuring([&] {
        host->LockConfiguration();
        locked = true;
        // A time limit of its own keeps a failure from becoming a hang: `release` is set only
        // after Process returns, so a Process that waited for the lock would otherwise never end.
        // It would then take about 5 s and miss the 2 s limit below.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!release && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host->UnlockConfiguration();
    });
    // The block must not start before the other thread holds the lock, or it would be processed as
    // usual.
    while (!locked)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const auto started = std::chrono::steady_clock::now();
    Block o(2, 128);
    host->Process(nullptr, o.Ptrs(), 0, 2, 128);
    const auto took = std::chrono::steady_clock::now() - started;
    release = true;
    configuring.join();

    // The limit is generous because it only has to tell an immediate return from a wait of 5 s.
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_TRUE(o.Silent());
    EXPECT_EQ(host->processor.calls, 0);
    // One call in total shows that the silent block was dropped and not made up for later.
    host->Process(nullptr, o.Ptrs(), 0, 2, 128);
    EXPECT_EQ(host->processor.calls, 1);
}

TEST(EngineHost, SuspensionsCountAndSilenceTheBlocks)
{
    auto host = std::make_unique<TestAdapter>();
    // Had this taken the count to -1, the two suspensions below would give 1 and the first resume
    // would already let audio through.
    host->SuspendProcessing(false); // lowering 0 stays 0
    EXPECT_EQ(host->GetSuspendCount(), 0);
    host->SuspendProcessing(true);
    host->SuspendProcessing(true);
    Block o(2, 64);
    host->Process(nullptr, o.Ptrs(), 0, 2, 64);
    EXPECT_TRUE(o.Silent());
    // One of two suspensions is still in force, so the next block must not reach the processor
    // either.
    host->SuspendProcessing(false);
    host->Process(nullptr, o.Ptrs(), 0, 2, 64);
    EXPECT_EQ(host->processor.calls, 0);
    host->SuspendProcessing(false);
    host->Process(nullptr, o.Ptrs(), 0, 2, 64);
    EXPECT_EQ(host->processor.calls, 1);
}

TEST(EngineHost, OverloadGuardMutesForOneSecondOfHostFrames)
{
    auto host = std::make_unique<TestAdapter>();
    host->SetHostSampleRate(44100);
    host->SetCpuGuard(true, 95);
    TestProcessor& p = host->processor;
    // Each block takes longer than its own duration (512 frames = 11.6 ms).
    p.spinSeconds = 0.016;
    p.spinBlocks = 1000;
    int32_t blocks = 0;
    Block o(2, 512);
    // How many blocks it takes to trip the guard depends on the machine's timing, so the loop
    // counts them and gives up after 60.
    while (p.overloadCalls == 0 && blocks < 60)
    {
        host->Process(nullptr, o.Ptrs(), 0, 2, 512);
        ++blocks;
    }
    ASSERT_EQ(p.overloadCalls, 1) << "after " << blocks << " blocks, load " << host->GetAverageLoad();
    EXPECT_TRUE(o.Silent()); // the block that tripped the guard
    // From here on the processor is quick, so a lasting mute is due to the guard and not to
    // continued overload.
    p.spinBlocks = 0;
    const int32_t callsAtTrip = p.calls;
    // Starts at 1 because the block that tripped the guard was silent too.
    int32_t silent = 1;
    for (;;)
    {
        // Overwrites the previous block in the same buffer; a new call to the processor marks the
        // end of the mute.
        host->Process(nullptr, o.Ptrs(), 0, 2, 512);
        if (p.calls != callsAtTrip)
            break;
        EXPECT_TRUE(o.Silent());
        ++silent;
        ASSERT_LT(silent, 200);
    }
    // 86 blocks are 44032 frames. Only 68 frames of the second are then left, and they do not mute
    // another block.
    EXPECT_EQ(silent, 86); // 44100 host frames in blocks of 512
    EXPECT_EQ(o.data[0][0], 0.5f);
    // The load is low again: processing goes on without another trip.
    for (int32_t i = 0; i < 10; ++i)
        host->Process(nullptr, o.Ptrs(), 0, 2, 512);
    EXPECT_EQ(p.overloadCalls, 1);
    // The block that ended the loop and the ten after it make 11 calls.
    EXPECT_EQ(p.calls, callsAtTrip + 11);
}

TEST(EngineHost, AProcessorThatAsksForItIsSuspendedOnOverload)
{
    auto host = std::make_unique<TestAdapter>();
    host->SetCpuGuard(true, 95);
    TestProcessor& p = host->processor;
    // With this answer the overload ends in a suspension instead of a mute that runs out by
    // itself.
    p.overloadAnswer = true;
    p.spinSeconds = 0.016;
    p.spinBlocks = 1000;
    Block o(2, 512);
    for (int32_t i = 0; i < 60 && p.overloadCalls == 0; ++i)
        host->Process(nullptr, o.Ptrs(), 0, 2, 512);
    ASSERT_EQ(p.overloadCalls, 1);
    EXPECT_EQ(host->GetSuspendCount(), 1);
    // The average starts again from 0, so the old overload does not count against the processor
    // once it is resumed.
    EXPECT_EQ(host->GetAverageLoad(), 0.0f);
    p.spinBlocks = 0;
    const int32_t calls = p.calls;
    // 200 blocks of 512 are 102400 frames, more than twice the 44100 of the timed mute, so a mute
    // of that kind would have ended within the loop.
    for (int32_t i = 0; i < 200; ++i)
        host->Process(nullptr, o.Ptrs(), 0, 2, 512);
    EXPECT_EQ(p.calls, calls); // suspended for good
    // The guard's suspension is an ordinary count, which a caller lowers like one of its own.
    host->SuspendProcessing(false);
    host->Process(nullptr, o.Ptrs(), 0, 2, 512);
    EXPECT_EQ(p.calls, calls + 1);
}

TEST(EngineHost, LoadFiguresFollowTheTimeABlockTakes)
{
    auto host = std::make_unique<TestAdapter>();
    host->SetHostSampleRate(44100);
    Block o(2, 441); // 10 ms
    host->processor.spinSeconds = 0.010;
    // Only the first block spins. The second one is quick and shows how the current figure falls.
    host->processor.spinBlocks = 1;
    host->Process(nullptr, o.Ptrs(), 0, 2, 441);
    // A block that takes its own duration reads 110 % (capped at 100), the
    // average 0.3 of that.
    EXPECT_EQ(host->GetCurrentLoad(), 100.0f);
    // The cap applies to the current figure alone: 0.3 x 110 is 33, while an average built from
    // the capped 100 would be 30 and miss this bound of 31.5.
    EXPECT_GE(host->GetAverageLoad(), 0.3f * 105.0f);
    // The processor is told the load as a whole number, so the bound of 31.5 becomes 31.
    EXPECT_GE(host->processor.GetCpuLoad(), 31);
    host->Process(nullptr, o.Ptrs(), 0, 2, 441);
    // The current load describes the last block only and drops at once, where the average would
    // still carry the slow block.
    EXPECT_LT(host->GetCurrentLoad(), 50.0f);
}

TEST(EngineHost, ClampLimitsOutputsToPlusMinusOne)
{
    auto host = std::make_unique<TestAdapter>();
    host->SetClamp(true);
    struct Case
    {
        float level, expected;
    };
    for (Case c : {Case{1.5f, 1.0f}, Case{-2.0f, -1.0f}, Case{0.25f, 0.25f}})
    {
        host->processor.level = c.level;
        Block o(2, 16);
        host->Process(nullptr, o.Ptrs(), 0, 2, 16);
        // The last frame of the second channel is checked, which a clamp that stopped early or
        // covered only channel 0 would miss.
        EXPECT_EQ(o.data[1][15], c.expected) << c.level;
    }
    // Without the clamp, 1.5 must pass unchanged, so the limit seen above came from this switch.
    host->SetClamp(false);
    Block o(2, 16);
    host->processor.level = 1.5f;
    host->Process(nullptr, o.Ptrs(), 0, 2, 16);
    EXPECT_EQ(o.data[0][0], 1.5f);
}

// ---------------------------------------------------------------------------
// Rates.

TEST(EngineHost, ChoosesTheFirstIntegerRatioTheProcessorAccepts)
{
    struct Case
    {
        std::vector<int32_t> accepted;
        int32_t hostRate;
        int32_t internalRate;
        int32_t up, down;
    };
    // In each row the internal rate is the host rate times up / down: 48000 x 2 / 3 = 32000. In
    // the last row both 96000 (2/1) and 24000 (1/2) would do, and the lower one must win.
    const Case cases[] = {
        {{44100}, 88200, 44100, 1, 2},   {{32000}, 48000, 32000, 2, 3},    {{36000}, 48000, 36000, 3, 4},
        {{16000}, 48000, 16000, 1, 3},   {{11025}, 44100, 11025, 1, 4},    {{96000}, 48000, 96000, 2, 1},
        {{72000}, 48000, 72000, 3, 2},   {{64000}, 48000, 64000, 4, 3},    {{144000}, 48000, 144000, 3, 1},
        {{192000}, 48000, 192000, 4, 1}, {{96000, 24000}, 48000, 24000, 1, 2}, // lower rates first
    };
    for (const Case& c : cases)
    {
        auto host = std::make_unique<TestAdapter>();
        host->SetConversionEnabled(true);
        host->processor.onlyRates = c.accepted;
        // Asked before the host rate is set, so the answer must come from trying the ratios and
        // not from the current state.
        EXPECT_TRUE(host->CanUseSampleRate(c.hostRate));
        host->SetHostSampleRate(c.hostRate);
        EXPECT_TRUE(host->IsActive()) << c.internalRate;
        EXPECT_TRUE(host->IsIntegerRatio());
        EXPECT_EQ(host->GetInternalSampleRate(), c.internalRate);
        EXPECT_EQ(host->GetProcessingRate(), static_cast<uint32_t>(c.internalRate));
        // The processor must have been left at the chosen rate, not at the last one that was
        // tried.
        EXPECT_EQ(host->processor.rate, static_cast<float>(c.internalRate));
        EXPECT_EQ(host->GetRatioUp(), c.up) << c.internalRate;
        EXPECT_EQ(host->GetRatioDown(), c.down) << c.internalRate;
        EXPECT_EQ(host->GetHostSampleRate(), c.hostRate);
    }
}

// 44100 / 48000 is 147 / 160, which none of the small integer ratios meets, so this pair has a
// conversion of its own. 22050 for a host at 48000 has neither, and 96001 shows that an odd host
// rate is not forced onto the nearest fit.
TEST(EngineHost, FallsBackToCubicBetween44100And48000AndElseStaysSilent)
{
    struct Case
    {
        int32_t accepted;
        int32_t hostRate;
        bool usable;
    };
    for (Case c : {Case{44100, 48000, true}, Case{48000, 44100, true}, Case{22050, 48000, false},
                   Case{44100, 96001, false}})
    {
        auto host = std::make_unique<TestAdapter>();
        host->SetConversionEnabled(true);
        host->processor.onlyRates = {c.accepted};
        EXPECT_EQ(host->CanUseSampleRate(c.hostRate), c.usable) << c.hostRate;
        host->SetHostSampleRate(c.hostRate);
        EXPECT_EQ(host->IsActive(), c.usable) << c.hostRate;
        if (c.usable)
        {
            // Tells the cubic path from the integer one, as both leave the interface active.
            EXPECT_FALSE(host->IsIntegerRatio());
            EXPECT_EQ(host->GetInternalSampleRate(), c.accepted);
        }
        else
        {
            Block o(2, 64);
            host->Process(nullptr, o.Ptrs(), 0, 2, 64);
            EXPECT_TRUE(o.Silent());
            EXPECT_EQ(host->processor.calls, 0);
        }
    }
}

// At a ratio of 1/2 each internal frame yields two host frames, so an odd request cannot be met
// exactly. 511 host frames need 256 internal ones, which give 512, and the one too many waits for
// the next block.
TEST(EngineHost, HalfRateProcessorRendersWholeGroupsAndHoldsTheSurplusOver)
{
    auto host = std::make_unique<TestAdapter>();
    host->SetConversionEnabled(true);
    host->processor.refuseRate = 48000;
    host->processor.onlyRates = {24000};
    host->SetHostSampleRate(48000);
    ASSERT_EQ(host->GetInternalSampleRate(), 24000);
    ASSERT_EQ(host->GetRatioUp(), 1);
    ASSERT_EQ(host->GetRatioDown(), 2);

    std::vector<float> out;
    RunHost(*host, 511, out);
    EXPECT_EQ(host->processor.frames[0], 256);
    EXPECT_EQ(host->GetPendingOutCount(), 1);
    RunHost(*host, 511, out); // the held frame goes first, then 510 new ones
    // 511 less the held frame leaves 510, which is 255 internal frames with nothing left over.
    EXPECT_EQ(host->processor.frames[1], 255);
    EXPECT_EQ(host->GetPendingOutCount(), 0);
    RunHost(*host, 512, out);
    EXPECT_EQ(host->processor.frames[2], 256);
}

// Covers conversion up and down by integer ratios and the cubic path, with block sizes that keep
// changing how much is held over between calls.
TEST(EngineHost, ConvertedOutputRunsOnWithoutGapsWhateverTheBlockSizes)
{
    struct Case
    {
        int32_t accepted;
        int32_t hostRate;
    };
    for (Case c : {Case{24000, 48000}, Case{32000, 48000}, Case{96000, 48000}, Case{64000, 48000},
                   Case{44100, 48000}})
    {
        auto host = std::make_unique<TestAdapter>();
        host->SetConversionEnabled(true);
        host->processor.onlyRates = {c.accepted};
        host->processor.signal = Signal::SINE;
        host->processor.hz = 997.3; // no sample falls exactly on a zero crossing
        host->SetHostSampleRate(c.hostRate);
        ASSERT_TRUE(host->IsActive());
        std::vector<float> out;
        const int32_t sizes[] = {511, 37, 1000, 3, 512, 1, 777, 64, 2048, 5};
        // The ten sizes add up to 4958 frames and are repeated until at least one second of output
        // is there.
        while (out.size() < static_cast<size_t>(c.hostRate))
            for (int32_t n : sizes)
                RunHost(*host, n, out);
        // Skips the first 100 frames, where the conversion has no earlier audio to work from.
        std::span<const float> steady(out.data() + 100, out.size() - 100);
        EXPECT_NEAR(testsupport::EstimateFrequency(steady, c.hostRate), 997.3, 10.0) << c.accepted;
        // The processor's sine has an amplitude of 0.5, so its RMS is about 0.354; silent
        // stretches or a wrong gain would move it.
        EXPECT_NEAR(testsupport::Rms(steady), 0.5 / std::sqrt(2.0), 0.03) << c.accepted;
        // No gap or repeat: a steady sine never steps by more than its slope allows.
        const double slope = 2.0 * 3.14159265358979323846 * 997.3 * 0.5 / c.hostRate;
        // Starts at 101 so that the earlier frame of each pair is past the start as well. At 48000
        // Hz the steepest step is about 0.065 and the limit 0.163, which a fall from the sine's
        // peak of 0.5 to silence would break.
        for (size_t i = 101; i < out.size(); ++i)
            ASSERT_LT(std::fabs(out[i] - out[i - 1]), slope * 2.5) << c.accepted << " at " << i;
    }
}

TEST(EngineHost, CubicConversionUsesSinglePrecisionRatios)
{
    auto host = std::make_unique<TestAdapter>();
    host->SetConversionEnabled(true);
    host->processor.onlyRates = {44100};
    host->SetHostSampleRate(48000);
    std::vector<float> out;
    RunHost(*host, 160, out);
    // Exact arithmetic gives 160 x 44100 / 48000 = 147 frames, yet 146 are expected. The count
    // pins down how the ratio is rounded, and a change of its precision may shift it by a frame.
    EXPECT_EQ(host->processor.frames[0], 146);
}

// Covers a ratio below one, one above one and the cubic path, each with a block too long to be
// converted in one go.
TEST(EngineHost, BlocksLongerThanTheConversionBuffersGoThroughInPieces)
{
    for (int32_t accepted : {24000, 96000, 44100})
    {
        auto host = std::make_unique<TestAdapter>();
        host->SetConversionEnabled(true);
        host->processor.onlyRates = {accepted};
        host->processor.signal = Signal::SINE;
        host->processor.hz = 503.1;
        host->SetHostSampleRate(48000);
        // Silent, but needed at full length, because RunHost copies as many input frames as it
        // runs.
        std::vector<float> input(150000, 0.0f), out;
        RunHost(*host, 150000, out, input.data()); // over three seconds in one block
        EXPECT_GT(host->processor.calls, 1) << accepted;
        // No piece may exceed one second at the internal rate, or 4096 frames where that is more;
        // at these three rates the second decides.
        for (int32_t i = 0; i < host->processor.calls; ++i)
            EXPECT_LE(host->processor.frames[i], std::max(accepted, 4096)) << accepted;
        std::span<const float> steady(out.data() + 100, out.size() - 100);
        // A piece lost or rendered twice would disturb the sine where the pieces join, and with it
        // the measured frequency.
        EXPECT_NEAR(testsupport::EstimateFrequency(steady, 48000.0), 503.1, 5.0) << accepted;
    }
}

// The tone goes down to 24000 Hz, through the processor unchanged and back up to 48000 Hz, so both
// directions of the conversion have to fit together.
TEST(EngineHost, InputsReachTheProcessorAtTheInternalRateAndComeBack)
{
    auto host = std::make_unique<TestAdapter>();
    host->SetConversionEnabled(true);
    host->processor.onlyRates = {24000};
    host->processor.signal = Signal::PASSTHROUGH;
    host->SetHostSampleRate(48000);
    std::vector<float> tone(48000), out;
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.4 * std::sin(2.0 * 3.14159265358979323846 * 701.3 * i / 48000.0));
    size_t done = 0;
    // Each size runs up to eight times, and `done` moves on with each block, so the tone continues
    // unbroken across changes of size. The blocks use 15640 of the 48000 frames.
    for (int32_t n : {500, 333, 1, 1024, 97})
        for (int32_t k = 0; k < 8 && done + n <= tone.size(); ++k, done += n)
            RunHost(*host, n, out, tone.data() + done);
    std::span<const float> steady(out.data() + 200, out.size() - 200);
    EXPECT_NEAR(testsupport::EstimateFrequency(steady, 48000.0), 701.3, 7.0);
    // An amplitude of 0.4 gives an RMS of about 0.283, so the level must survive the way down and
    // back.
    EXPECT_NEAR(testsupport::Rms(steady), 0.4 / std::sqrt(2.0), 0.03);
}

TEST(EngineHost, EventPositionsConvertToTheInternalRate)
{
    auto host = std::make_unique<TestAdapter>();
    // Without conversion both sides count the same frames, so positions pass unchanged.
    for (int32_t n : {0, 1, 17, 4095})
        EXPECT_EQ(host->HostToInternalFrames(n), n);
    EXPECT_EQ(host->HostToInternalFrames(-5), 0); // never before the block

    host->SetConversionEnabled(true);
    host->processor.onlyRates = {24000};
    host->SetHostSampleRate(48000);
    std::vector<float> out;
    RunHost(*host, 511, out);
    // The held frame is played before anything new, so a host position lies one frame earlier in
    // the new audio: position 5 becomes (5 - 1) / 2 = 2, and position 1 becomes 0.
    ASSERT_EQ(host->GetPendingOutCount(), 1);
    EXPECT_EQ(host->HostToInternalFrames(1), 0);
    EXPECT_EQ(host->HostToInternalFrames(5), 2);
    // Even with audio held over, a negative position ends at the start of the block.
    EXPECT_EQ(host->HostToInternalFrames(-3), 0);
}

TEST(EngineHost, UnchangedSubBlockModeKeepsPendingAudio)
{
    auto host = std::make_unique<TestAdapter>();
    host->SetConversionEnabled(true);
    host->processor.onlyRates = {24000};
    host->SetHostSampleRate(48000);
    std::vector<float> out;
    // An odd block at half rate leaves one frame held over, which serves as a marker: a rebuild of
    // the conversion would drop it.
    RunHost(*host, 511, out);
    ASSERT_EQ(host->GetPendingOutCount(), 1);
    host->SetSubBlockMode(false, 0, false);
    host->SetSubBlockMode(false, 64, true); // off is off, whatever the size
    EXPECT_EQ(host->GetPendingOutCount(), 1);
    // The value is the same as before, but this call rebuilds regardless, unlike the sub-block
    // calls above.
    host->SetConversionEnabled(true); // a real rebuild drops it
    EXPECT_EQ(host->GetPendingOutCount(), 0);
}

// The processor takes 44100 Hz directly, so no conversion would be needed; the forced ratio
// applies all the same and makes it run at twice the host rate.
TEST(EngineHost, ForcedRatioAppliesWhenTheProcessorAcceptsTheHostRate)
{
    auto host = std::make_unique<TestAdapter>();
    host->SetConversionEnabled(true);
    host->SetForcedRatio(true, 4, 2); // reduced to 2/1
    host->SetHostSampleRate(44100);
    EXPECT_EQ(host->GetInternalSampleRate(), 88200);
    EXPECT_EQ(host->GetRatioUp(), 2);
    EXPECT_EQ(host->GetRatioDown(), 1);
    std::vector<float> out;
    RunHost(*host, 100, out);
    // 100 host frames at 2/1 are 200 internal ones, so the ratio governs the rendering and not
    // just the reported figures.
    EXPECT_EQ(host->processor.frames[0], 200);
    host->SetForcedRatio(false, 1, 1);
    // With the force off, setting the host rate chooses again and comes back to the host's own
    // rate.
    host->SetHostSampleRate(44100);
    EXPECT_EQ(host->GetInternalSampleRate(), 44100);
}

// ---------------------------------------------------------------------------
// Sub-block mode.

namespace
{
// A host event list of note-ons; data 1 numbers them.
struct EventList
{
    // Builds the host's list in raw bytes, since its length varies with the number of events.
    // `list` points into `storage` and its slots into `midi`, so neither vector may change size,
    // and the object must outlive the call that reads the list.
    explicit EventList(const std::vector<int32_t>& frames)
        : midi(frames.size()), storage(vst::VstEventsBytes(frames.size()))
    {
        list = reinterpret_cast<vst::VstEvents*>(storage.data());
        list->numEvents = static_cast<int32_t>(frames.size());
        for (size_t i = 0; i < frames.size(); ++i)
        {
            midi[i].type = vst::kVstMidiType;
            midi[i].byteSize = 24;
            midi[i].deltaFrames = frames[i];
            midi[i].midiData[0] = static_cast<char>(0x90);
            // A MIDI data byte has seven bits, so the numbers are unique for up to 128 events in a
            // list.
            midi[i].midiData[1] = static_cast<char>(i & 0x7F);
            // Must not be 0, as a note-on with velocity 0 counts as a note-off.
            midi[i].midiData[2] = 100;
            // The list holds pointers to the general event type, and each slot refers to an event
            // kept in `midi`.
            vst::EventSlots(*list)[i] = reinterpret_cast<vst::VstEvent*>(&midi[i]);
        }
    }
    std::vector<vst::VstMidiEvent> midi;
    std::vector<std::byte> storage;
    vst::VstEvents* list;
};
} // namespace

// Host blocks of 100 do not divide into sub-blocks of 64, so the output runs 64 frames behind: the
// impulses at 130 and 555 come out at 194 and 619.
TEST(EngineHost, SubBlocksRenderWholeSubBlocksOneSubBlockLate)
{
    for (bool whole : {false, true})
    {
        auto host = std::make_unique<TestAdapter>();
        host->processor.signal = Signal::PASSTHROUGH;
        // With `whole` set, one call may cover several sub-blocks; without it, each call covers
        // exactly one. The output must be the same either way.
        host->SetSubBlockMode(true, 64, whole);
        std::vector<float> input(1000, 0.0f), out;
        input[130] = 1.0f;
        input[555] = -1.0f;
        for (int32_t first = 0; first < 1000; first += 100)
        {
            Block in(2, 100, 0.0f), o(2, 100);
            std::copy(input.begin() + first, input.begin() + first + 100, in.data[0].begin());
            // The impulses lie in different host blocks, which shows that the delay stays constant
            // from block to block.
            host->ProcessReplacing(in.Ptrs(), o.Ptrs(), 100);
            out.insert(out.end(), o.data[0].begin(), o.data[0].end());
        }
        for (int32_t i = 0; i < host->processor.calls; ++i)
        {
            ASSERT_EQ(host->processor.frames[i] % 64, 0) << whole;
            if (!whole)
                ASSERT_EQ(host->processor.frames[i], 64);
        }
        // Each frame is compared exactly. There is no rate conversion here, so the impulses must
        // arrive unchanged with nothing but zeros around them.
        for (size_t i = 0; i < out.size(); ++i)
        {
            const float expected = i == 194 ? 1.0f : i == 619 ? -1.0f : 0.0f;
            ASSERT_EQ(out[i], expected) << "frame " << i << (whole ? " whole" : "");
        }
    }
}

// A first block of exactly one sub-block can be rendered at once, so the impulse at frame 10 comes
// out at frame 10. Compare the delay of 64 frames above, where the blocks do not fit.
TEST(EngineHost, SubBlocksStartWithoutLatencyWhileBlocksFitExactly)
{
    auto host = std::make_unique<TestAdapter>();
    host->processor.signal = Signal::PASSTHROUGH;
    host->SetSubBlockMode(true, 64, false);
    Block in(2, 64, 0.0f), o(2, 64);
    in.data[0][10] = 1.0f;
    host->ProcessReplacing(in.Ptrs(), o.Ptrs(), 64);
    EXPECT_EQ(o.data[0][10], 1.0f);
}

TEST(EngineHost, SubBlockEventsArriveWithTheAudioTheyBelongTo)
{
    auto host = std::make_unique<TestAdapter>();
    host->SetSubBlockMode(true, 64, false);
    for (int32_t block = 0; block < 3; ++block)
    {
        // A note at host frame 130 (frame 30 of the second block).
        EventList events(block == 1 ? std::vector<int32_t>{30} : std::vector<int32_t>{});
        // Events are handed over before the audio of their block, with positions counted from its
        // start. The first and third blocks pass an empty list.
        host->ProcessEvents(events.list);
        Block o(2, 100);
        host->ProcessReplacing(nullptr, o.Ptrs(), 100);
    }
    // Host frame 130 is ring frame 194: sub-block 3, frame 2, which is the
    // third processor call (sub-block 0 is the latency's silence).
    ASSERT_EQ(host->processor.eventCount, 1);
    // Calls count from 0 and sub-block 0 is never rendered, so sub-block 3 is call 2. The position
    // is counted from the start of that sub-block: 194 - 3 x 64 = 2.
    EXPECT_EQ(host->processor.events[0].call, 2);
    EXPECT_EQ(host->processor.events[0].position, 2);
    EXPECT_EQ(host->processor.events[0].message.data1, 0);
}

// Offers more events in one block than the store can hold. The earliest are kept and the rest are
// counted, not put off to a later block.
TEST(EngineHost, TheSubBlockEventStoreDropsWhatDoesNotFit)
{
    auto host = std::make_unique<TestAdapter>();
    host->SetSubBlockMode(true, 4, false); // a ring of 128 frames holds 32 events
    std::vector<int32_t> frames;
    for (int32_t i = 0; i < 100; ++i)
        frames.push_back(i);
    EventList events(frames);
    host->ProcessEvents(events.list);
    Block o(2, 100);
    host->ProcessReplacing(nullptr, o.Ptrs(), 100);
    // 100 events less the 32 that fit.
    EXPECT_EQ(host->GetDroppedEventCount(), 68);
    // The first 32 arrive in order, each at its own frame: event i lies at
    // ring frame 4 + i, frame (4 + i) % 4 of sub-block (4 + i) / 4, which is
    // processor call (4 + i) / 4 - 1.
    ASSERT_EQ(host->processor.eventCount, 32);
    for (int32_t i = 0; i < 32; ++i)
    {
        EXPECT_EQ(host->processor.events[i].message.data1, i);
        // Event 31, the last one kept, lies at ring frame 35: sub-block 8, so call 7, at position
        // 3.
        EXPECT_EQ(host->processor.events[i].call, (4 + i) / 4 - 1);
        EXPECT_EQ(host->processor.events[i].position, i % 4);
    }
    Block more(2, 100);
    host->ProcessReplacing(nullptr, more.Ptrs(), 100);
    // The second block brings no events of its own, so a count still at 32 means that nothing was
    // delivered twice and no dropped event turned up late.
    EXPECT_EQ(host->processor.eventCount, 32);
}

// The processor must see the time at which its own sub-block starts, which the host reports only
// for the start of the whole block.
TEST(EngineHost, SubBlockTransportDescribesTheSubBlockBeingRendered)
{
    abtest::RecordingHost recorder;
    vst::VstTimeInfo time{};
    time.samplePos = 1000.0;
    time.sampleRate = 44100.0;
    time.ppqPos = 8.0;
    // At 60 beats per minute a beat lasts one second, so a position in beats moves by frames /
    // 44100.
    time.tempo = 60.0;
    time.flags = vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstTransportPlaying;
    // The host gets the address of `time`, so the changes made below are seen at the next query.
    recorder.answers[vst::audioMasterGetTime] = reinterpret_cast<intptr_t>(&time);
    auto host = std::make_unique<TestAdapter>(&abtest::RecordingHost::Callback);
    host->processor.readTransport = true;
    host->SetSubBlockMode(true, 64, false);
    Block o(2, 100);
    host->ProcessReplacing(nullptr, o.Ptrs(), 100);
    // Block 1 renders sub-block 1 (ring frames 64..127, host frames 0..63 of
    // this block): the host's block starts at ring frame 64.
    ASSERT_EQ(host->processor.calls, 1);
    const vst::VstTimeInfo& first = host->processor.transport[0];
    // The sub-block starts at the same ring frame as the host's block, so the position needs no
    // shift.
    EXPECT_EQ(first.samplePos, 1000.0);
    EXPECT_EQ(first.sampleRate, 44100.0);
    EXPECT_EQ(first.tempo, 60.0);
    EXPECT_NE(first.flags & vst::kVstTempoValid, 0);
    // Moves the host's clock on by the 100 frames of the first block, as a playing host would.
    time.samplePos = 1100.0;
    time.ppqPos = 8.0 + 100.0 / 44100.0;
    host->ProcessReplacing(nullptr, o.Ptrs(), 100);
    // Ring frames 164..263 arrive: sub-blocks 2 (128..191) and 3 (192..255).
    ASSERT_EQ(host->processor.calls, 3);
    // The second host block starts at ring frame 164 and this sub-block at 128, 36 frames earlier.
    // That gives 1064, exactly 64 after the first call's 1000.
    EXPECT_EQ(host->processor.transport[1].samplePos, 1100.0 - 36.0);
    // 192 - 164 = 28 frames into the host's block, which gives 1128 and again a step of 64.
    EXPECT_EQ(host->processor.transport[2].samplePos, 1100.0 + 28.0);
    // The beat position has to shift by the same 28 frames, worked out from the tempo and the
    // sample rate.
    EXPECT_NEAR(host->processor.transport[2].ppqPos, time.ppqPos + 28.0 / 44100.0, 1e-9);
}
