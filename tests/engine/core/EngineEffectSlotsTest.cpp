// The effect slots of programs and outputs in a real engine: rebuilds by
// identity, the valid flag against a polling render thread, reorders, the
// latency bookkeeping, rebuilds from two threads, rate changes, suspends,
// the live readings, and effects heard at the engine's output.

#include "tests/engine/core/EngineFixture.h"

#include "engine/dsp/BiquadFilter.h"
#include "engine/dsp/FourPoleFilter.h"
#include "engine/core/BackgroundWorker.h"
#include "engine/effects/ChorusEffect.h"
#include "engine/effects/ConvolutionModule.h"
#include "engine/effects/DelayEffect.h"
#include "engine/effects/EffectInit.h"
#include "engine/effects/GainerEffect.h"
#include "engine/effects/LimiterEffect.h"
#include "engine/effects/ReverbEffect.h"
#include "engine/model/Output.h"
#include "engine/samples/ConvolutionSampleLink.h"
#include "engine/samples/ExtensionModules.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <span>
#include <thread>

namespace
{

using enginetest::EngineFixture;

constexpr int32_t CONVOLUTION_BLOCK = 300;

constexpr ModuleIdentity EffectIdentity(EffectType type, int32_t subtype = 0)
{
    return static_cast<int32_t>(type) * 256 + 0x40000 + subtype;
}

Path NativePath(const std::filesystem::path& file)
{
    Path path;
    path.ParseNative(file.string().c_str());
    return path;
}

// The convolution extension as the build places it, loaded for the test's
// life, with the effect's link to it and to the sample import.
struct ConvolutionLibrary
{
    ConvolutionLibrary()
    {
        SetConvolutionModuleFolder(QUAVERLY_VOV_DIR);
        loaded = LoadConvolutionModule();
        EXPECT_TRUE(loaded) << ConvolutionModuleLoadError();
        InstallConvolutionLink(&ConvolutionSampleLink());
    }
    ~ConvolutionLibrary()
    {
        InstallConvolutionLink(nullptr);
        UnloadConvolutionModule();
        SetConvolutionModuleFolder("");
    }
    bool loaded = false;
};

class EffectSlots : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        program = MakeProgram();
    }

    EffectSlotParams& Insert(int32_t slot, EffectType type, int32_t subtype = 0)
    {
        EffectSlotParams& record = *program->EnsureInsertEffect(slot);
        record.type = type;
        record.filter.subtype = subtype;
        return record;
    }
    EffectSlotParams& Send(int32_t slot, EffectType type)
    {
        EffectSlotParams& record = *program->EnsureSendEffect(slot);
        record.type = type;
        return record;
    }
    ProcessingModule* InsertModule(int32_t slot) const
    {
        const ModuleSlot& s = program->insertSlots[slot];
        return s.IsValid() ? static_cast<ProcessingModule*>(s.object) : nullptr;
    }
    ProcessingModule* SendModule(int32_t slot) const
    {
        const ModuleSlot& s = program->sendSlots[slot];
        return s.IsValid() ? static_cast<ProcessingModule*>(s.object) : nullptr;
    }
    // A note of the program's constant sample, held for a block, released
    // and faded out: the left channel of the three blocks.
    std::vector<float> RenderNote()
    {
        left.clear();
        right.clear();
        Block(2048, {{0, 0x90, 60, 100}});
        Block(2048, {{0, 0x80, 60, 0}});
        Block(2048);
        return left;
    }
    int32_t ValidCount(const ModuleSlot* slots) const
    {
        int32_t count = 0;
        for (int32_t i = 0; i < 8; ++i)
            count += slots[i].IsValid() ? 1 : 0;
        return count;
    }

    Program* program = nullptr;
};

TEST_F(EffectSlots, ATypeChangeReplacesTheModuleInOneRebuild)
{
    Insert(0, EffectType::CHORUS);
    Insert(1, EffectType::GAINER);
    program->RebuildInsertEffects(false);
    ASSERT_NE(dynamic_cast<ChorusEffect*>(InsertModule(0)), nullptr);
    EXPECT_EQ(InsertModule(0)->identity, EffectIdentity(EffectType::CHORUS));
    EXPECT_EQ(program->liveInsertCount, 2);

    Insert(0, EffectType::DELAY);
    program->RebuildInsertEffects(false);
    ASSERT_NE(dynamic_cast<DelayEffect*>(InsertModule(0)), nullptr);
    EXPECT_EQ(InsertModule(0)->identity, EffectIdentity(EffectType::DELAY));
    EXPECT_EQ(InsertModule(0)->identity, 18 * 256 + 0x40000);
    EXPECT_EQ(program->liveInsertCount, 2);
}

// A filter is rebuilt when its subtype changes, not when only its values do;
// records that ask for no class leave their slots empty.
TEST_F(EffectSlots, FilterSubtypesAndTypesWithoutAClass)
{
    EffectSlotParams& filter = Insert(0, EffectType::FILTER, 6);
    filter.filter.cutoff = 0.3f;
    Insert(1, EffectType::FILTER, 5);
    Insert(2, static_cast<EffectType>(12));
    Insert(3, EffectType::COMPRESSOR);
    Send(0, EffectType::COMPRESSOR);
    Send(1, EffectType::GAINER);
    program->RebuildInsertEffects(false);
    program->RebuildSendEffects(false);
    ProcessingModule* lowpass = InsertModule(0);
    ASSERT_NE(dynamic_cast<TwoPoleLowpass*>(lowpass), nullptr);
    EXPECT_EQ(lowpass->identity, EffectIdentity(EffectType::FILTER, 6));
    EXPECT_EQ(InsertModule(1), nullptr);
    EXPECT_EQ(program->insertSlots[1].object, nullptr);
    EXPECT_EQ(InsertModule(2), nullptr);
    EXPECT_NE(InsertModule(3), nullptr);
    EXPECT_EQ(program->sendSlots[0].object, nullptr);
    EXPECT_NE(SendModule(1), nullptr);
    EXPECT_EQ(program->liveInsertCount, 2);
    EXPECT_EQ(program->liveSendCount, 1);

    filter.filter.cutoff = 0.7f;
    program->RebuildInsertEffects(false);
    EXPECT_EQ(InsertModule(0), lowpass);
    EXPECT_EQ(static_cast<BlockFilter*>(lowpass)->targetCutoff, 0.7f);

    filter.filter.subtype = 7;
    program->RebuildInsertEffects(false);
    ASSERT_NE(dynamic_cast<TwoPoleHighpass*>(InsertModule(0)), nullptr);
    EXPECT_EQ(InsertModule(0)->identity, EffectIdentity(EffectType::FILTER, 7));

    filter.filter.subtype = 8;
    program->RebuildInsertEffects(false);
    ASSERT_NE(dynamic_cast<FourPoleLowpass*>(InsertModule(0)), nullptr);
    EXPECT_EQ(InsertModule(0)->identity, 7 * 256 + 0x40000 + 8);
    EXPECT_EQ(program->liveInsertCount, 2);
}

TEST_F(EffectSlots, RecreateAllRebuildsEveryOutputModule)
{
    Output& output = *engine->rack.GetOutput(0);
    ASSERT_TRUE(output.IsUsed());
    output.effects[0].type = EffectType::GAINER;
    output.effects[2].type = EffectType::LIMITER;
    engine->rack.UpdateOutputEffects(false, false);
    // A mark on each live module shows whether it is still the same object
    // (a rebuilt one may well reuse the storage).
    for (int32_t i : {0, 2})
    {
        ASSERT_TRUE(output.effectSlots[i].IsValid());
        output.effectSlots[i].object->serial = 77;
    }
    engine->rack.UpdateOutputEffects(false, false);
    EXPECT_EQ(output.effectSlots[0].object->serial, 77);
    EXPECT_EQ(output.effectSlots[2].object->serial, 77);
    engine->rack.UpdateOutputEffects(true, false);
    for (int32_t i : {0, 2})
    {
        ASSERT_TRUE(output.effectSlots[i].IsValid());
        EXPECT_EQ(output.effectSlots[i].object->serial, -1) << i;
    }
    EXPECT_EQ(output.effectSlots[0].object->identity, EffectIdentity(EffectType::GAINER));
    EXPECT_EQ(output.effectSlots[2].object->identity, EffectIdentity(EffectType::LIMITER));
    EXPECT_FALSE(output.effectSlots[1].IsValid());
    EXPECT_FALSE(output.effectSlots[3].IsValid());
}

// A render thread that looks at the slot the way the insert pass does (under
// the engine lock, only while the flag is set) never meets a module that is
// not fully built and configured.
TEST_F(EffectSlots, TheValidFlagNeverShowsAHalfBuiltModule)
{
    EffectSlotParams& record = Insert(0, EffectType::GAINER);
    record.gainer.gain = 0.25f;
    record.limiter.inGain = 2.0f;
    std::atomic<bool> stop{false};
    std::atomic<int> seen{0};
    std::atomic<int> broken{0};
    std::thread render(
        [&]
        {
            while (!stop.load())
            {
                GP_Lock lock(engine->engineLock);
                const ModuleSlot& slot = program->insertSlots[0];
                if (!slot.IsValid())
                    continue;
                auto* module = static_cast<ProcessingModule*>(slot.object);
                bool ready = module->sampleRate == 44100.0f && module->scratchSets[0][0] != nullptr;
                if (auto* gainer = dynamic_cast<GainerEffect*>(module))
                    ready = ready && module->identity == EffectIdentity(EffectType::GAINER) &&
                            gainer->gainTarget == 0.25f && gainer->channelBlocks[0].IsAllocated();
                else if (auto* limiter = dynamic_cast<LimiterEffect*>(module))
                    ready = ready && module->identity == EffectIdentity(EffectType::LIMITER) &&
                            limiter->inputGain == 2.0f && limiter->settingsApplied != 0;
                else
                    ready = false;
                ++seen;
                if (!ready)
                    ++broken;
            }
        });
    // At least 1000 rebuilds, and on until the render thread has looked a
    // few times (a loaded machine may start it late).
    for (int i = 0; i < 1000 || (seen.load() < 50 && i < 1000000); ++i)
    {
        record.type = i % 2 == 0 ? EffectType::LIMITER : EffectType::GAINER;
        program->RebuildInsertEffects(false);
    }
    stop.store(true);
    render.join();
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(program->liveInsertCount, 1);
}

// Two threads rebuilding the same program never interleave: the live count
// stays the count of live modules and every module is freed exactly once.
TEST_F(EffectSlots, RebuildsOfOneProgramFromTwoThreadsAreSerialised)
{
    for (int32_t s = 0; s < 4; ++s)
        Insert(s, EffectType::GAINER);
    auto flip = [&](int offset)
    {
        for (int i = 0; i < 200; ++i)
        {
            const int32_t slot = (i + offset) % 4;
            EffectSlotParams* record = program->GetInsertEffect(slot);
            {
                // A record edit is never half seen by a rebuild.
                std::lock_guard<std::mutex> edit(program->effectRebuildLock);
                record->type = record->type == EffectType::GAINER ? EffectType::SHAPER : EffectType::GAINER;
            }
            program->RebuildInsertEffects(false);
        }
    };
    std::thread other(flip, 1);
    flip(0);
    other.join();
    program->RebuildInsertEffects(false);
    EXPECT_EQ(program->liveInsertCount, ValidCount(program->insertSlots));
    EXPECT_EQ(program->liveInsertCount, 4);
}

// A reorder moves the modules (a permutation of 0..7) and applies no record;
// anything else is dropped.
TEST_F(EffectSlots, ReorderSwapsModulesWithoutApplyingRecords)
{
    EffectSlotParams& first = Insert(0, EffectType::GAINER);
    first.gainer.gain = 0.5f;
    Insert(1, EffectType::SHAPER);
    program->RebuildInsertEffects(false);
    ProcessingModule* gainer = InsertModule(0);
    ProcessingModule* shaper = InsertModule(1);

    first.gainer.gain = 0.75f; // not applied by a reorder
    const int16_t order[8] = {1, 0, 2, 3, 4, 5, 6, 7};
    std::copy(std::begin(order), std::end(order), program->reorderOrder);
    program->reorderRequest = 1;
    program->RebuildInsertEffects(false);
    EXPECT_EQ(program->reorderRequest, 0);
    EXPECT_EQ(InsertModule(0), shaper);
    EXPECT_EQ(InsertModule(1), gainer);
    EXPECT_EQ(static_cast<GainerEffect*>(gainer)->gainTarget, 0.5f);

    const int16_t repeated[8] = {0, 0, 2, 3, 4, 5, 6, 7};
    std::copy(std::begin(repeated), std::end(repeated), program->reorderOrder);
    program->reorderRequest = 1;
    program->RebuildInsertEffects(false);
    EXPECT_EQ(program->reorderRequest, 0);
    EXPECT_EQ(InsertModule(0), shaper);
    EXPECT_EQ(InsertModule(1), gainer);
}

// A convolution send of latency L (its block size, with the real library
// and a response on disk): the program's latency is L, the other sends wait
// L frames in their input rings, the dry program signal L frames in its
// delay ring, and the engine's largest latency is L; with the latency gone
// all of it shrinks back.
TEST_F(EffectSlots, LatencyBookkeepingFollowsTheSendLatency)
{
    ConvolutionLibrary library;
    ASSERT_TRUE(library.loaded);
    std::vector<float> response(2 * 64, 0.0f);
    response[0] = response[1] = 1.0f;
    const auto file = dir.WriteFile("ir.wav", testsupport::WavFloat32(2, RATE, response));

    Insert(0, EffectType::DELAY);
    EffectSlotParams& convolution = Send(0, EffectType::CONVOLUTION);
    convolution.convolution.irFile = NativePath(file);
    convolution.convolution.convolutionBlockSize = CONVOLUTION_BLOCK;
    Send(1, EffectType::DELAY);
    Send(2, EffectType::GAINER);
    program->RebuildInsertEffects(false);
    program->RebuildSendEffects(false);
    ASSERT_NE(dynamic_cast<ConvolutionModule*>(SendModule(0)), nullptr);
    EXPECT_EQ(program->insertLatency, 0);
    EXPECT_EQ(program->sendLatency, CONVOLUTION_BLOCK);
    EXPECT_EQ(SendModule(0)->ringLength, 0);
    EXPECT_EQ(SendModule(1)->ringLength, CONVOLUTION_BLOCK + ProcessingModule::BLOCK_FRAMES);
    EXPECT_EQ(SendModule(2)->ringLength, CONVOLUTION_BLOCK + ProcessingModule::BLOCK_FRAMES);
    EXPECT_EQ(program->bus.DelayLength(), CONVOLUTION_BLOCK);
    EXPECT_TRUE(program->bus.HasDelay());
    EXPECT_EQ(engine->maxProgramLatency, CONVOLUTION_BLOCK);
    // A send with a ring takes its input through it.
    EXPECT_EQ(program->GetSendEffectChannelBuffer(0, 1, 0), nullptr);

    program->GetSendEffect(0)->type = EffectType::NONE;
    program->RebuildSendEffects(false);
    EXPECT_EQ(program->sendLatency, 0);
    EXPECT_EQ(SendModule(1)->ringLength, ProcessingModule::BLOCK_FRAMES);
    EXPECT_EQ(program->bus.DelayLength(), 0);
    EXPECT_FALSE(program->bus.HasDelay());
    EXPECT_EQ(engine->maxProgramLatency, 0);
}

// The program's channel count reaches its live modules: a new send takes
// it at once, and a change reallocates the channel buffers of the sends and
// of the inserts that have their own.
TEST_F(EffectSlots, TheProgramsChannelCountReachesItsModules)
{
    Insert(0, EffectType::GAINER);
    Insert(1, EffectType::SHAPER);
    Send(0, EffectType::GAINER);
    program->RebuildInsertEffects(false);
    program->RebuildSendEffects(false);
    EXPECT_EQ(SendModule(0)->inputCount, program->channelCount);
    EXPECT_EQ(program->GetSendEffectChannelBuffer(0, 0, 2), nullptr);

    ASSERT_TRUE(program->SetChannelCount(4));
    for (ProcessingModule* module : {InsertModule(0), InsertModule(1), SendModule(0)})
    {
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->inputCount, 4);
        EXPECT_EQ(module->outputCount, 4);
    }
    EXPECT_NE(program->GetSendEffectChannelBuffer(0, 0, 3), nullptr);
    EXPECT_NE(InsertModule(0)->DryBuffer(3), nullptr);
}

// A new rate reaches the live modules and their records are applied again:
// a limiter, whose rate change clears its settings, keeps working.
TEST_F(EffectSlots, ARateChangeReappliesTheRecords)
{
    EffectSlotParams& record = Insert(0, EffectType::LIMITER);
    record.limiter.inGain = 2.0f;
    record.limiter.rlsTime = 100.0f;
    program->RebuildInsertEffects(false);
    engine->SetSampleRate(48000);
    auto* limiter = static_cast<LimiterEffect*>(InsertModule(0));
    EXPECT_EQ(limiter->sampleRate, 48000.0f);
    EXPECT_EQ(limiter->inputGain, 2.0f);
    EXPECT_EQ(limiter->outputLevel, 1.0f);
    EXPECT_NEAR(limiter->releaseCoefficient, 0.693147f / 4800.0f, 1e-9f);
}

// A slot suspend clears the running state of the slot's effects: a delay
// send forgets what its ring held and stops ringing.
TEST_F(EffectSlots, ASuspendResetsTheProgramsEffects)
{
    Send(0, EffectType::DELAY);
    program->RebuildSendEffects(false);
    auto* delay = dynamic_cast<DelayEffect*>(SendModule(0));
    ASSERT_NE(delay, nullptr);
    ASSERT_NE(delay->line.channelData[1], nullptr);
    delay->line.channelData[1][100] = 0.5f;
    delay->SetActive(true);
    EXPECT_TRUE(delay->IsActive());
    engine->SuspendSlot(0);
    engine->ResumeSlot(0);
    EXPECT_EQ(delay->line.channelData[1][100], 0.0f);
    EXPECT_FALSE(SendModule(0)->IsActive());
}

// What the user interface reads of live modules: a filter's cutoff and
// response, a limiter's gain.
TEST_F(EffectSlots, LiveReadingsOfFiltersAndLimiters)
{
    EffectSlotParams& filter = Insert(0, EffectType::FILTER, 6);
    filter.filter.cutoff = 0.5f;
    Insert(1, EffectType::LIMITER).limiter.inGain = 8.0f;
    program->RebuildInsertEffects(false);
    const float cutoff = engine->GetFilterCutoff(0, -1, 0);
    EXPECT_GT(cutoff, 100.0f);
    EXPECT_LT(cutoff, 20000.0f);
    double points[64] = {};
    EXPECT_EQ(engine->GetFilterResponse(0, -1, 0, 64, points), 0);
    EXPECT_NEAR(points[0], 1.0, 0.05);                              // the pass band at the grid's bottom
    EXPECT_LT(points[63], points[0]);                               // falling towards the top
    EXPECT_EQ(engine->GetFilterResponse(0, -1, 1, 64, points), -1); // a limiter has none
    EXPECT_EQ(engine->GetFilterCutoff(0, -1, 1), 0.0f);

    // A loud note through the limiter: its gain falls below 0 dB.
    AddZone(*program, MakeSample(100000, 0.9f));
    Block(4096, {{0, 0x90, 60, 127}});
    EXPECT_LT(engine->GetLimiterValue(0, -1, 1), -1.0f);
}

// Heard at the engine's output: a gainer insert at 0.5 (no dry signal)
// halves a note; the same gainer in the output's chain does the same.
TEST_F(EffectSlots, AGainerInsertHalvesANote)
{
    AddZone(*program, MakeSample(100000, 0.5f));
    const std::vector<float> plain = RenderNote();
    EXPECT_GT(*std::max_element(plain.begin(), plain.end()), 0.1f);

    EffectSlotParams& record = Insert(0, EffectType::GAINER);
    record.gainer.gain = 0.5f;
    record.outLevelDry = 0.0f;
    program->RebuildInsertEffects(false);
    std::vector<float> halved = RenderNote();
    ASSERT_EQ(halved.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_NEAR(halved[i], 0.5f * plain[i], 1e-6f) << i;

    Output& output = *engine->rack.GetOutput(0);
    output.effects[0] = record;
    record.type = EffectType::NONE;
    program->RebuildInsertEffects(false);
    engine->rack.UpdateOutputEffects(false, false);
    halved = RenderNote();
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_NEAR(halved[i], 0.5f * plain[i], 1e-6f) << i;
}

// The program's chain feeds its sends at a send-levels insert: the send
// returns the chain's signal times the send's level and the send's own
// gain, on top of the dry program signal.
TEST_F(EffectSlots, ASendLevelsInsertFeedsTheSends)
{
    AddZone(*program, MakeSample(100000, 0.5f));
    const std::vector<float> plain = RenderNote();

    EffectSlotParams& levels = Insert(0, EffectType::SEND_LEVELS);
    levels.sendLevels.level[2] = 0.5f;
    EffectSlotParams& send = Send(2, EffectType::GAINER);
    send.gainer.gain = 0.5f;
    program->RebuildInsertEffects(false);
    program->RebuildSendEffects(false);
    const std::vector<float> withSend = RenderNote();
    ASSERT_EQ(withSend.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_NEAR(withSend[i], 1.25f * plain[i], 1e-5f) << i;
}

namespace
{

// The peak of both host channels over frames [from, to) of the render.
float PeakOf(const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to)
{
    const auto span = [&](const std::vector<float>& x)
    { return std::span<const float>(x.data() + from, to - from); };
    return std::max(testsupport::Peak(span(left)), testsupport::Peak(span(right)));
}

} // namespace

// Heard at the engine's output: a reverb send fed by a send-levels insert
// rings on after the note has gone, its tail falls below -90 dBFS, and once
// the reverb has fallen silent the send is not processed any more.
TEST_F(EffectSlots, AReverbSendRingsOnDecaysAndStopsBeingProcessed)
{
    AddZone(*program, MakeSample(100000, 0.5f));
    Insert(0, EffectType::SEND_LEVELS).sendLevels.level[0] = 1.0f;
    Send(0, EffectType::REVERB);
    program->RebuildInsertEffects(false);
    program->RebuildSendEffects(false);
    auto* reverb = dynamic_cast<ReverbEffect*>(SendModule(0));
    ASSERT_NE(reverb, nullptr);

    Block(2048, {{0, 0x90, 60, 100}});
    Block(2048, {{0, 0x80, 60, 0}});
    const size_t released = left.size();
    constexpr int32_t BLOCK = 2048;
    constexpr float MINUS_90_DB = 3.1622776e-5f;
    // Twenty seconds at most: a tail of this room size is far shorter.
    int32_t quietFrom = -1;
    for (int32_t b = 0; b < 430 && reverb->IsActive(); ++b)
    {
        Block(BLOCK);
        const size_t end = left.size();
        const float peak = PeakOf(left, right, end - BLOCK, end);
        ASSERT_TRUE(std::isfinite(peak));
        if (peak >= MINUS_90_DB)
            quietFrom = -1;
        else if (quietFrom < 0)
            quietFrom = static_cast<int32_t>(end - BLOCK - released);
    }
    EXPECT_FALSE(reverb->IsActive());
    // The voice has faded well within the first 8192 frames after the
    // note-off; what sounds after that is the reverb's tail.
    EXPECT_GT(PeakOf(left, right, released + 8192, released + 12288), 1e-3f);
    ASSERT_GE(quietFrom, 12288);
    EXPECT_LT(PeakOf(left, right, released + static_cast<size_t>(quietFrom), left.size()), MINUS_90_DB);

    // Inactive, the send is skipped: a block neither runs the reverb (its
    // comb state stays as planted) nor returns anything from it.
    Block(BLOCK);
    EXPECT_EQ(program->bus.sendsProcessed & 1u, 0u);
    reverb->combStates[0][0] = 0.25f;
    Block(BLOCK);
    EXPECT_EQ(reverb->combStates[0][0], 0.25f);
    EXPECT_EQ(PeakOf(left, right, left.size() - BLOCK, left.size()), 0.0f);
}

// Heard at the engine's output: a convolution send with a response file on
// disk (an echo at 0.5 after 200 frames), fed at full level. The program's
// dry signal is delayed by the send's latency (its block size) and the echo
// lands 200 frames after it.
TEST_F(EffectSlots, AConvolutionSendAddsTheResponsesEchoAlignedWithTheDelayedDrySignal)
{
    ConvolutionLibrary library;
    ASSERT_TRUE(library.loaded);
    constexpr int32_t ECHO = 200;
    constexpr int32_t BLOCK = 256;
    std::vector<float> response(2 * 300, 0.0f);
    response[2 * ECHO] = response[2 * ECHO + 1] = 0.5f;
    const auto file = dir.WriteFile("echo.wav", testsupport::WavFloat32(2, RATE, response));

    AddZone(*program, MakeSample(100000, 0.5f));
    const std::vector<float> plain = RenderNote();

    Insert(0, EffectType::SEND_LEVELS).sendLevels.level[0] = 1.0f;
    EffectSlotParams& send = Send(0, EffectType::CONVOLUTION);
    send.convolution.irFile = NativePath(file);
    send.convolution.convolutionBlockSize = BLOCK;
    send.convolution.autoGain = false;
    program->RebuildInsertEffects(false);
    program->RebuildSendEffects(false);
    ASSERT_EQ(program->GetLatency(), BLOCK);
    const std::vector<float> heard = RenderNote();
    ASSERT_EQ(heard.size(), plain.size());

    const auto at = [&](int64_t n) { return n >= 0 ? plain[static_cast<size_t>(n)] : 0.0f; };
    for (int64_t n = 0; n < static_cast<int64_t>(heard.size()); ++n)
    {
        const float expected = at(n - BLOCK) + 0.5f * at(n - BLOCK - ECHO);
        ASSERT_NEAR(heard[static_cast<size_t>(n)], expected, 1e-4f) << n;
    }
    EXPECT_GT(testsupport::Peak(std::span<const float>(heard)), 0.3f);
}

namespace
{

// Impulse-response reads through the sample import, watched: whether the
// engine lock was held by anyone while a file was read, and on which
// thread the reading happened. While the gate is closed a read waits for
// it, so that a test holding the engine lock itself is not taken for the
// reader holding it.
struct ReadWatch
{
    GP_CriticalSection* engineLock = nullptr;
    std::atomic<bool> gateOpen{true};
    std::mutex lock;
    int reads = 0;
    int readsUnderEngineLock = 0;
    std::vector<std::thread::id> readers;
};
ReadWatch* watch = nullptr;

bool WatchedRead(const Path& path, ImpulseResponseFile& file)
{
    while (!watch->gateOpen.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool lockFree = false;
    // Another thread tries the engine lock: it fails while any thread holds
    // it, the reading thread included (the lock is re-entrant).
    std::thread probe(
        [&]
        {
            lockFree = watch->engineLock->TryEnter();
            if (lockFree)
                watch->engineLock->Leave();
        });
    probe.join();
    {
        std::lock_guard<std::mutex> guard(watch->lock);
        ++watch->reads;
        watch->readsUnderEngineLock += lockFree ? 0 : 1;
        watch->readers.push_back(std::this_thread::get_id());
    }
    return ReadImpulseResponseFile(path, file);
}

const ConvolutionExports* LinkedExports() noexcept
{
    return ConvolutionSampleLink().exports();
}

const ConvolutionLink WATCHED_LINK{&LinkedExports, &WatchedRead};

} // namespace

// A new program channel count comes under the engine lock; the convolution
// send reloads its response for it afterwards on the background worker,
// never reading the file under the engine lock, and meanwhile stays silent.
TEST_F(EffectSlots, AChannelCountChangeReloadsTheConvolutionOnTheWorkerOutsideTheEngineLock)
{
    ConvolutionLibrary library;
    ASSERT_TRUE(library.loaded);
    ReadWatch seen;
    seen.engineLock = &engine->engineLock;
    watch = &seen;
    InstallConvolutionLink(&WATCHED_LINK);
    std::vector<float> response(2 * 64, 0.0f);
    response[0] = response[1] = 1.0f;
    const auto file = dir.WriteFile("ir.wav", testsupport::WavFloat32(2, RATE, response));

    EffectSlotParams& send = Send(0, EffectType::CONVOLUTION);
    send.convolution.irFile = NativePath(file);
    send.convolution.convolutionBlockSize = 256;
    program->RebuildSendEffects(false);
    auto* convolution = dynamic_cast<ConvolutionModule*>(SendModule(0));
    ASSERT_NE(convolution, nullptr);
    ASSERT_GE(seen.reads, 1);
    EXPECT_FALSE(convolution->NeedsReload());
    EXPECT_EQ(convolution->instanceChannels, program->channelCount);

    EngineWorker::Start();
    const int readsBefore = seen.reads;
    seen.gateOpen = false;
    {
        // As a program set-up does it: under the engine lock.
        GP_Lock lock(engine->engineLock);
        EXPECT_TRUE(program->SetChannelCount(4));
    }
    {
        // Nothing was read on this thread while it held the lock.
        std::lock_guard<std::mutex> guard(seen.lock);
        EXPECT_EQ(seen.reads, readsBefore);
    }
    seen.gateOpen = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (convolution->NeedsReload() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EngineWorker::Stop();
    InstallConvolutionLink(&ConvolutionSampleLink());
    watch = nullptr;

    EXPECT_FALSE(convolution->NeedsReload());
    EXPECT_EQ(convolution->instanceChannels, 4);
    EXPECT_EQ(convolution->GetLatency(), 256);
    std::lock_guard<std::mutex> guard(seen.lock);
    EXPECT_GT(seen.reads, readsBefore);
    EXPECT_EQ(seen.readsUnderEngineLock, 0);
    for (size_t i = static_cast<size_t>(readsBefore); i < seen.readers.size(); ++i)
        EXPECT_NE(seen.readers[i], std::this_thread::get_id());
}

} // namespace

// A surround panner among the program's inserts sets the program's output
// channel count, which picks the group's routing table. The count changes
// between sub-blocks while a note holds: each sub-block routes by the table
// of the count it has (one table sends the note left only, the other right
// only), however often the voice's render asks for it within the sub-block.
TEST_F(EffectSlots, TheOutputChannelCountPicksTheRoutingTableOfEachSubBlock)
{
    AddZone(*program, MakeSample(100000, 0.5f));
    EffectSlotParams& panner = Insert(3, EffectType::SURROUND_PANNER);
    panner.bypass = true; // its count still decides; the signal passes as it is
    panner.surroundPanner.sources.count = 2;
    program->RebuildInsertEffects(false);
    ASSERT_NE(InsertModule(3), nullptr);
    ASSERT_EQ(program->GetOutputChannelCount(), 2);
    Group& group = *program->GetGroup(0);
    for (int32_t source = 0; source < 2; ++source)
    {
        group.outRouting[1].Set(source, 0, 4); // two channels: left at unity
        group.outRouting[1].Set(source, 1, 0);
        group.outRouting[2].Set(source, 0, 0); // three channels: right at unity
        group.outRouting[2].Set(source, 1, 4);
    }

    // The count of each 1024-frame sub-block; true: the note sounds left.
    const struct
    {
        int32_t sources;
        bool left;
    } blocks[] = {{2, true}, {3, false}, {3, false}, {2, true}, {3, false}, {2, true}};
    Block(1024, {{0, 0x90, 60, 127}});
    for (const auto& b : blocks)
    {
        panner.surroundPanner.sources.count = b.sources;
        const size_t base = left.size();
        Block(1024);
        const auto tail = [base](const std::vector<float>& c)
        { return testsupport::Peak(std::span<const float>(c).subspan(base)); };
        const double l = tail(left), r = tail(right);
        const double sounding = b.left ? l : r;
        const double silent = b.left ? r : l;
        EXPECT_GT(sounding, 0.1) << b.sources;
        EXPECT_EQ(silent, 0.0) << b.sources;
    }
}
