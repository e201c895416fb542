// Voice shares: which voices each share renders, and that rendering share 1
// on the second render thread gives exactly the bytes of rendering both
// shares on one thread, over random sets of voices playing into slot buses,
// program buses, their own outputs and aux sends, in groups whose volume and
// pan glide, with a watched group whose voices feed the voice monitor. Also
// the per-share glide marks and meters.

#include "tests/engine/core/EngineFixture.h"
#include "tests/engine/render/FakeModulators.h"

#include "engine/content/Settings.h"
#include "engine/model/Group.h"
#include "engine/model/VoiceMonitor.h"

#include <deque>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{

using enginetest::EngineFixture;
using enginetest::FloatWav;
using enginetest::TestEngine;

// The effective flag of a two-processor machine for the engines a test makes.
class SecondRenderThread
{
public:
    explicit SecondRenderThread(bool on) : saved(Settings::Values().multiProcessorActive)
    {
        Settings::Values().multiProcessorActive = on;
    }
    ~SecondRenderThread() { Settings::Values().multiProcessorActive = saved; }

private:
    bool saved;
};

class Shares : public EngineFixture
{
protected:
    void SetUp() override
    {
        SecondRenderThread thread(true);
        EngineFixture::SetUp();
        ASSERT_TRUE(engine->IsMultiProcessor());
        ASSERT_TRUE(engine->HasSecondRenderThread());
    }
};

TEST_F(Shares, ThreeVoicesSplitIntoTheFirstAndThirdAgainstTheSecondAndFinishedVoicesKeepTheirPlace)
{
    Program* program = MakeProgram();
    AddZone(*program, MakeSample(100000));
    Block(64, {{0, 0x90, 60, 100}, {0, 0x90, 62, 100}, {0, 0x90, 64, 100}});
    ASSERT_EQ(ActiveVoices(), 3);
    std::vector<Voice*> voices;
    for (Voice* v = engine->voices.first; v != nullptr; v = v->next)
        voices.push_back(v);

    auto rendered = [&](int32_t share)
    {
        std::vector<int32_t> before;
        for (Voice* v : voices)
            before.push_back(v->blocksRendered);
        {
            GP_Lock lock(engine->engineLock);
            engine->subBlockFrames = 64;
            engine->RenderVoiceShare(share, false);
        }
        std::vector<bool> out;
        for (size_t i = 0; i < voices.size(); ++i)
            out.push_back(voices[i]->blocksRendered != before[i]);
        return out;
    };
    EXPECT_EQ(rendered(0), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(rendered(1), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(rendered(-1), (std::vector<bool>{true, true, true}));
    voices[0]->finished = 1; // retired at the end of the sub-block, still in the list now
    EXPECT_EQ(rendered(0), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(rendered(1), (std::vector<bool>{false, true, false}));
    voices[0]->finished = 0;
}

// A random multi: four slots (single programs, a bank, groups routed to their
// own outputs and to an aux output by id), the default outputs with every
// output channel on its own host channel, noise samples of random lengths,
// random notes and note-offs, group volumes and pans that move between
// blocks (so that groups glide), and group 0 of slot 0 watched by the voice
// monitor, its voices modulated in volume, pan and pitch from their second
// block on.
class RandomMulti
{
public:
    static constexpr int32_t FRAMES = 700;

    RandomMulti(uint32_t seed, bool secondThread, testsupport::TempDir& dir) : random(seed)
    {
        SecondRenderThread thread(secondThread);
        engine = std::make_unique<TestEngine>();
        engine->SetSampleRate(44100);
        engine->midiInputPorts[0].assignedGroup = 0;
        {
            GP_Lock lock(engine->engineLock);
            engine->rack.SetDefaultOutputs();
        }
        for (int32_t c = 0; c < 32; ++c)
            engine->rack.physOutMapping[c] = c;

        std::vector<Sample*> samples;
        for (int32_t i = 0; i < 5; ++i)
        {
            std::vector<float> frames(static_cast<size_t>(Pick(500, 6000)));
            for (float& f : frames)
                f = static_cast<float>(Pick(-1000, 1000)) / 1700.0f;
            const std::string name = "n" + std::to_string(seed) + "_" + std::to_string(i) + ".wav";
            Path path;
            path.ParseNative(dir.WriteFile(name, FloatWav(frames, 44100)).string().c_str());
            samples.push_back(engine->AcquireSample(path, 0));
        }
        const int32_t routes[] = {Group::ROUTING_TO_PROGRAM, 1, Group::ROUTING_OUTPUT_ID_BASE + 1};
        for (int32_t slot = 0; slot < 4; ++slot)
        {
            const int32_t programs = slot == 1 ? 2 : 1; // slot 1 is a bank: its voices use the program bus
            for (int32_t number = 0; number < programs; ++number)
            {
                Program* program = engine->rack.PrepareEmptyProgram(MakeGlobalProgramIndex(slot, number));
                program->volume = static_cast<float>(Pick(3, 10)) / 10.0f;
                program->pan = static_cast<float>(Pick(-5, 5)) / 10.0f;
                for (int32_t g = 0; g < 2; ++g)
                {
                    Group* group = program->GetGroup(program->AddGroup(-1));
                    group->output = slot >= 2 ? routes[Pick(0, 2)] : Group::ROUTING_TO_PROGRAM;
                    group->volume = static_cast<float>(Pick(2, 10)) / 10.0f;
                    Zone* zone = program->GetZone(program->AddZone(program->GetGroupCount() - 1));
                    zone->sample = samples[static_cast<size_t>(Pick(0, 4))];
                    // The group's default routing for its samples' channels.
                    group->sampleChannelCount = zone->sample->channelCount;
                    group->ResetOutputRouting();
                    zone->lowKey = static_cast<int16_t>(40 + 10 * g);
                    zone->highKey = static_cast<int16_t>(49 + 10 * g);
                    zone->rootKey = zone->lowKey;
                }
                program->MarkZonesChanged();
            }
            engine->rack.auxSendLevels[slot][0] = Pick(0, 1) != 0 ? 0.25f : 0.0f;
        }
        engine->rack.monitor.Watch(0, 0);
    }

    // The voices fade out before the engine goes, so that it need not wait
    // for a host block.
    ~RandomMulti()
    {
        engine->ReleaseAllVoices();
        quiet = true;
        std::vector<float> ignored;
        for (int32_t i = 0; i < 4; ++i)
            Block(ignored);
    }

    // One block with random notes; the 32 host channels appended to out,
    // and what the block left in the voice monitor and the groups' glides
    // appended to state.
    void Block(std::vector<float>& out, std::vector<float>* state = nullptr)
    {
        GP_Lock lock(engine->engineLock);
        for (int32_t slot = 0; slot < 4 && !quiet; ++slot)
            ForEachGroup(slot,
                         [&](Group& group)
                         {
                             if (Pick(0, 2) != 0)
                                 return;
                             group.volume = static_cast<float>(Pick(1, 10)) / 10.0f;
                             group.pan = static_cast<float>(Pick(-8, 8)) / 10.0f;
                         });
        const int32_t notes = quiet ? 0 : Pick(0, 5);
        for (int32_t n = 0; n < notes; ++n)
        {
            const bool on = Pick(0, 3) != 0;
            engine->HandleMidiInput(static_cast<uint8_t>((on ? 0x90 : 0x80) | Pick(0, 3)),
                                    static_cast<uint8_t>(Pick(40, 59)), static_cast<uint8_t>(Pick(1, 127)), 0,
                                    Pick(0, FRAMES - 1));
        }
        enginetest::RenderHostBlock(*engine, FRAMES, 32, out);
        voicesSeen = std::max(voicesSeen, engine->voices.count);

        // The watched group's voices get their modulators once they play.
        for (Voice* v = engine->voices.first; v != nullptr; v = v->next)
        {
            if (v->programIndex != 0 || v->groupIndex != 0 || v->modulatorCount != 0)
                continue;
            rendertest::FakeModulator& m = modulators.emplace_back();
            m.value = 0.3f + 0.05f * static_cast<float>(v->note % 12);
            m.Aim(ModTargetId::VOLUME);
            m.Aim(ModTargetId::PAN, 0.1f);
            m.Aim(ModTargetId::PITCH, 1.0f + 0.01f * static_cast<float>(v->note % 5));
            v->modulators[0] = m.AsModule();
            v->modulatorCount = 1;
        }
        if (state == nullptr)
            return;
        const VoiceMonitor& monitor = engine->rack.monitor;
        for (int32_t k = 0; k < 3; ++k)
        {
            state->push_back(monitor.valid[k] != 0 ? monitor.values[k] : -99.0f);
            monitoredValues += monitor.valid[k];
        }
        for (int32_t slot = 0; slot < 4; ++slot)
            ForEachGroup(slot,
                         [&](Group& group)
                         {
                             state->push_back(group.volumeStart);
                             state->push_back(group.panStart);
                         });
    }

    std::unique_ptr<TestEngine> engine;
    int32_t voicesSeen = 0;
    int32_t monitoredValues = 0;

private:
    template <typename F> void ForEachGroup(int32_t slot, F&& visit)
    {
        for (int32_t number = 0; number < 2; ++number)
            if (Program* program = engine->rack.GetProgram(MakeGlobalProgramIndex(slot, number)))
                for (int32_t g = 0; g < program->GetGroupCount(); ++g)
                    visit(*program->GetGroup(g));
    }

    int32_t Pick(int32_t low, int32_t high)
    {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    }

    std::mt19937 random;
    bool quiet = false;
    rendertest::FakeModulatorLink link;
    std::deque<rendertest::FakeModulator> modulators; // one per watched voice; never move
};

TEST(SharesOnTwoThreads, GiveTheBytesOfBothSharesRenderedOnOneThread)
{
    testsupport::TempDir dir;
    int32_t mostVoices = 0;
    int32_t monitored = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed)
    {
        RandomMulti threaded(seed, true, dir);
        RandomMulti serial(seed, false, dir);
        ASSERT_TRUE(threaded.engine->HasSecondRenderThread());
        ASSERT_FALSE(serial.engine->HasSecondRenderThread());
        ASSERT_TRUE(serial.engine->IsMultiProcessor());
        std::vector<float> a, b, stateA, stateB;
        for (int32_t block = 0; block < 10; ++block)
        {
            threaded.Block(a, &stateA);
            serial.Block(b, &stateB);
        }
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "seed " << seed;
        ASSERT_EQ(stateA.size(), stateB.size());
        EXPECT_EQ(std::memcmp(stateA.data(), stateB.data(), stateA.size() * sizeof(float)), 0)
            << "glides and the voice monitor, seed " << seed;
        EXPECT_EQ(threaded.voicesSeen, serial.voicesSeen);
        monitored += threaded.monitoredValues;
        bool sounded = false;
        for (float v : a)
            sounded = sounded || (v != 0.0f && v != 9.0f);
        EXPECT_TRUE(sounded) << "seed " << seed;
        mostVoices = std::max(mostVoices, threaded.voicesSeen);
    }
    EXPECT_GE(mostVoices, 6) << "the sets were large enough to split";
    EXPECT_GT(monitored, 0) << "the watched group's voices fed the monitor";
}

TEST(SharesOnOneThread, GiveTheBytesOfAllVoicesInListOrderForUpToTwoVoices)
{
    // Two voices split or not add up alike; a multi without two shares is
    // the reference.
    testsupport::TempDir dir;
    auto render = [&](bool twoShares)
    {
        SettingsValues& settings = Settings::Values();
        const bool saved = settings.multiProcessorSupport;
        settings.multiProcessorSupport = twoShares;
        TestEngine engine;
        settings.multiProcessorSupport = saved;
        EXPECT_EQ(engine.IsMultiProcessor(), twoShares);
        engine.SetSampleRate(44100);
        engine.midiInputPorts[0].assignedGroup = 0;
        std::vector<float> frames(5000);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i * i)));
        Path path;
        path.ParseNative(dir.WriteFile("two.wav", FloatWav(frames, 44100)).string().c_str());
        Program* program = engine.rack.PrepareEmptyProgram(0);
        program->EnsureGroup();
        program->GetZone(program->AddZone(0))->sample = engine.AcquireSample(path, 0);
        program->MarkZonesChanged();
        std::vector<float> out(1000);
        GP_Lock lock(engine.engineLock);
        engine.HandleMidiInput(0x90, 60, 100, 0, 0);
        engine.HandleMidiInput(0x90, 61, 77, 0, 13);
        engine.QueueControllerEvents();
        engine.RunMultiScripts(1000);
        float* table[32] = {out.data()};
        engine.ProcessEvents(1000);
        engine.RenderBlock(table, 0, 1000, 1);
        engine.ReleaseAllVoices();
        engine.RenderBlock(table, 0, 1000, 1);
        return out;
    };
    const std::vector<float> two = render(true);
    const std::vector<float> one = render(false);
    EXPECT_EQ(std::memcmp(two.data(), one.data(), two.size() * sizeof(float)), 0);
}

TEST(EngineBaseShares, MarksAndMetersOfShareOneEndAsIfOneThreadHadFedThem)
{
    TestEngine split;
    TestEngine single;
    Group first;
    Group second;
    split.MarkGroupVolume(1, &first, 0.25f, 64);
    split.MarkGroupPan(0, &second, -0.25f, 50);
    split.MarkGroupPan(1, &second, -0.5f, 64);
    split.CommitGroupMarks();
    EXPECT_EQ(first.volumeStart, 0.25f);
    EXPECT_EQ(second.panStart, -0.5f) << "the longer glide, from share 1";
    EXPECT_EQ(split.groupMarks.VolumeCount(1), 0);
    EXPECT_EQ(split.groupMarks.PanCount(0) + split.groupMarks.PanCount(1), 0);

    // The same blocks fed through both shares and through one.
    std::vector<float> quiet(256, 0.1f), loud(256, -0.7f), louder(256, 0.9f);
    for (int32_t sub = 0; sub < 40; ++sub)
    {
        split.PrepareShareMeters();
        split.UpDownMixMeters(0)[2].Update(quiet.data(), 256, 2048, 1.0f, false);
        split.UpDownMixMeters(1)[2].Update(sub % 3 == 0 ? louder.data() : loud.data(), 256, 2048, 1.0f,
                                           false);
        split.SurroundPannerMeters(1)[15].Update(loud.data(), 256, 0, 0.5f, false);
        split.SendLevelMeters(1)[7].Update(quiet.data(), 256, 1024, 1.0f, false);
        split.MergeShareMeters();
        split.AdvanceMeterRings();

        single.UpDownMixMeters(0)[2].Update(quiet.data(), 256, 2048, 1.0f, false);
        single.UpDownMixMeters(0)[2].Update(sub % 3 == 0 ? louder.data() : loud.data(), 256, 2048, 1.0f,
                                            false);
        single.SurroundPannerMeters(0)[15].Update(loud.data(), 256, 0, 0.5f, false);
        single.SendLevelMeters(0)[7].Update(quiet.data(), 256, 1024, 1.0f, false);
        single.AdvanceMeterRings();

        for (auto [a, b] : {std::pair{&split.upDownMixMeters[2], &single.upDownMixMeters[2]},
                            std::pair{&split.surroundPannerMeters[15], &single.surroundPannerMeters[15]},
                            std::pair{&split.sendLevelMeters[7], &single.sendLevelMeters[7]}})
        {
            ASSERT_EQ(std::memcmp(a->history, b->history, sizeof(a->history)), 0) << "sub-block " << sub;
            ASSERT_EQ(a->peak, b->peak);
            ASSERT_EQ(a->index, b->index);
        }
    }
    EXPECT_GT(split.upDownMixMeters[2].ReadAndReset(), 0.0f);
}

} // namespace
