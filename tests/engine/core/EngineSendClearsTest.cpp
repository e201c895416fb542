// A send's input buffers are cleared each sub-block only over the frames
// written since the last clear, and the last reads of a sub-block (the
// share merges, the slot bus's mix into its output, a send's return mixed
// into an output) clear what they read. A real engine renders noise notes
// through two sends (a gainer, which shows its input as it is, and a
// reverb, woken only mid-song by notes of a second group) in host blocks of
// changing length: short blocks between long ones, silent stretches after
// which the slot is not cleared at all until a long block plays into it
// again. The bytes must be those of the same render with every block
// cleared whole and the last reads only reading, with one share, with two
// shares on one thread and with the second render thread, the reverb's and
// the gainer's returns mixed into the slot or into an aux output; and after
// every block the frames past a block's mark are zero, in the sends and in
// the slot's share buses. (Which shares there are may change the order of the sums, so
// each way is compared with its own whole-clear render.)

#include "tests/engine/core/EngineFixture.h"

#include "engine/content/Settings.h"
#include "engine/dsp/ProcessingModule.h"
#include "engine/effects/EffectSlotParams.h"
#include "engine/model/Container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using enginetest::EngineFixture;
using enginetest::FloatWav;

// The process-wide settings an engine reads when it is made, restored after.
class ShareSettings
{
public:
    ShareSettings(bool twoShares, bool secondThread)
        : support(Settings::Values().multiProcessorSupport), active(Settings::Values().multiProcessorActive)
    {
        Settings::Values().multiProcessorSupport = twoShares;
        Settings::Values().multiProcessorActive = secondThread;
    }
    ~ShareSettings()
    {
        Settings::Values().multiProcessorSupport = support;
        Settings::Values().multiProcessorActive = active;
    }

private:
    bool support, active;
};

struct Shares
{
    const char* name;
    bool twoShares, secondThread;
    // The reverb's return goes to an aux output (heard on the same host
    // channels) in place of the slot: its mix there is the send's last read.
    bool reverbToAux = false;
    // The gainer's return goes there too: a gainer at unity passes its block
    // in place, so its share merge waits for that mix and goes with it.
    bool gainerToAux = false;
};

class SendClears : public EngineFixture
{
protected:
    void SetUp() override {}

    void TearDown() override
    {
        SetTrimmedChannelClearsEnabled(true);
        if (engine != nullptr)
            EngineFixture::TearDown();
    }

    // A fresh engine with one program: keys below 64 play group 0, which
    // feeds send 0 (a gainer); keys from 64 play group 1, which feeds send 1
    // (a reverb). Both groups play noise.
    void MakeEngine(const Shares& shares)
    {
        ShareSettings settings(shares.twoShares, shares.secondThread);
        engine.reset();
        left.clear();
        right.clear();
        EngineFixture::SetUp();
        ASSERT_EQ(engine->IsMultiProcessor(), shares.twoShares);
        if (shares.reverbToAux || shares.gainerToAux)
        {
            GP_Lock lock(engine->engineLock);
            engine->rack.SetDefaultOutputs(); // "aux 1" (id 0) is output 3, channels 10 and 11
            engine->rack.physOutMapping[10] = 0;
            engine->rack.physOutMapping[11] = 1;
        }
        Program* program = MakeProgram();
        ASSERT_EQ(program->AddGroup(0), 1);
        std::minstd_rand random(7);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        std::vector<float> frames(30000);
        for (float& f : frames)
            f = noise(random);
        const auto file = dir.WriteFile("noise.wav", FloatWav(frames, RATE));
        Path path;
        path.ParseNative(file.string().c_str());
        Sample* sample = engine->AcquireSample(path, 0);
        ASSERT_NE(sample, nullptr);
        for (int32_t g = 0; g < 2; ++g)
        {
            Group* group = program->GetGroup(g);
            group->volume = group->volumeStart = group->volumeEnd = 1.0f;
            EffectSlotParams& levels = *group->EnsureInsertEffect(7);
            levels.type = EffectType::SEND_LEVELS;
            levels.sendLevels.level[0] = g == 0 ? 0.6f : 0.0f;
            levels.sendLevels.level[1] = g == 1 ? 0.7f : 0.0f;
            group->RebuildModules(true);
            AddZone(*program, sample, g == 0 ? 0 : 64, g == 0 ? 63 : 127, g);
        }
        program->EnsureSendEffect(0)->type = EffectType::GAINER;
        program->EnsureSendEffect(1)->type = EffectType::REVERB;
        if (shares.reverbToAux)
            program->EnsureSendEffect(1)->sendFXOutPartition = 0;
        if (shares.gainerToAux)
            program->EnsureSendEffect(0)->sendFXOutPartition = 0;
        program->RebuildSendEffects(false);
        for (int32_t k = 0; k < 2; ++k)
            ASSERT_TRUE(program->sendSlots[k].IsValid());
        sends[0] = static_cast<ProcessingModule*>(program->sendSlots[0].object);
        sends[1] = static_cast<ProcessingModule*>(program->sendSlots[1].object);
    }

    // Every frame of a send's channel blocks past the block's mark is zero,
    // and so is every frame of the slot's share buses past their marks (the
    // merge empties share 1 and drops its mark).
    void ExpectZeroPastMarks(size_t block)
    {
        const Container* container = engine->rack.GetContainer(0);
        ASSERT_NE(container, nullptr);
        for (int32_t s = 0; s < 2; ++s)
        {
            const ChannelBus& share = container->bus.shares[s];
            for (int32_t c = 0; c < share.ChannelCount(); ++c)
                for (int32_t i = share.MarkedFrames(); i < share.FramesPerChannel(); ++i)
                    if (share.Channel(c)[i] != 0.0f)
                    {
                        ADD_FAILURE() << "block " << block << ", slot bus share " << s << ", channel " << c
                                      << ": frame " << i << " past the mark " << share.MarkedFrames();
                        return;
                    }
        }
        for (const ProcessingModule* send : sends)
            for (int32_t b = 0; b < 2; ++b)
            {
                const MemoryBlock& storage = send->channelBlocks[b];
                if (!storage.IsAllocated())
                    continue;
                const int32_t channels = ProcessingModule::BlockChannelCount(storage);
                for (int32_t c = 0; c < channels; ++c)
                    for (int32_t i = send->heldFrames[b]; i < ProcessingModule::BLOCK_FRAMES; ++i)
                        if (ProcessingModule::BlockChannel(storage, c)[i] != 0.0f)
                        {
                            ADD_FAILURE() << "block " << block << ", share " << b << ", channel " << c
                                          << ": frame " << i << " past the mark " << send->heldFrames[b];
                            return;
                        }
            }
    }

    // The song: chords on group 0 in blocks of changing length, group 1's
    // notes (the reverb's first input) from the middle on, and silences long
    // enough for the gainer's slot to go unwritten, each ended by a block
    // longer than the one before the silence.
    std::vector<float> RenderSong(const Shares& shares, bool trimmed)
    {
        SetTrimmedChannelClearsEnabled(trimmed);
        MakeEngine(shares);
        // A step of 0 frames suspends and resumes the slot (-1: the engine):
        // the fade renders privately in blocks of its own length.
        struct Step
        {
            int32_t frames;
            std::vector<Midi> midi;
            int32_t suspend = 0;
        };
        engine->SetHostWaitsForJobs(true);
        const std::vector<Step> steps = {
            {1024, {{10, 0x90, 40, 100}, {10, 0x90, 47, 90}, {300, 0x90, 52, 80}}},
            {64, {}},
            {1000, {{900, 0x80, 40, 0}}},
            {17, {}},
            {1024, {{0, 0x80, 47, 0}, {5, 0x80, 52, 0}}},
            {1024, {{0, 0x90, 43, 100}, {0, 0x90, 71, 100}, {0, 0x90, 50, 100}}},
            {50, {}},
            {0, {}, 0}, // the slot's fade
            {1024, {{0, 0x90, 43, 100}, {0, 0x90, 71, 100}, {0, 0x90, 50, 100}}},
            {20, {}},
            {0, {}, -1}, // the engine's fade
            {1024, {}},
            {1024, {}},
            {40, {}}, // the last clear of the gainer's slot is short
            {2048, {}},
            {4096, {}},
            {900, {{700, 0x90, 45, 110}, {700, 0x90, 49, 100}, {800, 0x90, 55, 100}}},
            {333, {}},
            {1024, {{200, 0x90, 70, 100}}}, // the reverb wakes
            {9, {{0, 0x90, 76, 90}}},
            {1024, {{512, 0x80, 45, 0}, {512, 0x80, 49, 0}, {512, 0x80, 55, 0}}},
            {128, {{100, 0x80, 70, 0}, {100, 0x80, 76, 0}}},
            {3, {}},
            {1024, {{1000, 0x90, 41, 127}, {1000, 0x90, 44, 127}, {1000, 0x90, 48, 127}}},
            {700, {{10, 0x80, 41, 0}, {10, 0x80, 44, 0}, {10, 0x80, 48, 0}}},
            {2, {}},
            {44100, {}}, // the reverb drains
            {31, {}},
            {1024, {{3, 0x90, 60, 100}, {3, 0x90, 63, 100}, {3, 0x90, 66, 100}}},
            {1024, {{1000, 0x80, 60, 0}, {1000, 0x80, 63, 0}, {1000, 0x80, 66, 0}}},
            {4096, {}},
        };
        size_t index = 0;
        for (const Step& step : steps)
        {
            if (step.frames == 0)
            {
                if (step.suspend < 0)
                {
                    engine->Suspend(false);
                    engine->Resume();
                }
                else
                {
                    engine->SuspendSlot(step.suspend);
                    engine->ResumeSlot(step.suspend);
                }
                ExpectZeroPastMarks(index++);
                continue;
            }
            for (int32_t done = 0; done < step.frames;)
            {
                const int32_t n = std::min(step.frames - done, 1024);
                Block(n, done == 0 ? step.midi : std::vector<Midi>{});
                ExpectZeroPastMarks(index);
                done += n;
            }
            ++index;
        }
        std::vector<float> out = left;
        out.insert(out.end(), right.begin(), right.end());
        return out;
    }

    ProcessingModule* sends[2] = {};
};

TEST_F(SendClears, TrimmedClearsGiveTheBytesOfWholeClears)
{
    const Shares cases[] = {
        {"one share", false, false},
        {"two shares on one thread", true, false},
        {"the second render thread", true, true},
        {"two shares, the reverb to an aux output", true, false, true},
        {"the second render thread, the reverb to an aux output", true, true, true},
        {"two shares, the gainer to an aux output", true, false, false, true},
        {"the second render thread, both sends to an aux output", true, true, true, true},
    };
    for (const Shares& shares : cases)
    {
        SCOPED_TRACE(shares.name);
        const std::vector<float> whole = RenderSong(shares, false);
        const std::vector<float> trimmed = RenderSong(shares, true);
        ASSERT_EQ(whole.size(), trimmed.size());
        size_t differing = 0;
        for (size_t i = 0; i < whole.size(); ++i)
            differing += std::memcmp(&whole[i], &trimmed[i], sizeof(float)) != 0 ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "samples that differ";
        float peak = 0.0f;
        for (float v : trimmed)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.05f) << "silence would match anything";
    }
}

} // namespace
