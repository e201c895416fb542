// The sub-block render: what a suspended engine leaves alone, how output
// channels reach host channels, aux sends, output and master gains, the
// program bus of a bank, injected MIDI, mute fades, and a note heard from
// its offset to the end of its release fade, in the engine and in the
// plug-in's processor.

#include "tests/engine/core/EngineFixture.h"
#include "tests/engine/core/NoteThroughEngine.h"

#include "engine/base/PeakMeter.h"
#include "engine/base/VectorPath.h"
#include "engine/content/Settings.h"
#include "engine/playmodes/Resamplers.h"
#include "engine/render/VoiceGainKernels.h"
#include "engine/render/VoiceRenderContext.h"
#include "gp/src/Common/GP_RegistryStore.h"
#include "plugin/EnginePlugin.h"
#include "plugin/ShellPlugin.h"
#include "tests/plugin/EnginePluginStart.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/ConfigDir.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <span>

namespace
{

using enginetest::EngineFixture;
using enginetest::ExpectNoteFromOffsetToFade;
using enginetest::FloatWav;
using enginetest::Sine;

// Every host buffer is prefilled with this, so a frame that was never written can be told from one
// written as silence, which reads 0.
constexpr float SENTINEL = 7.0f;
constexpr int32_t HOST_CHANNELS = 32;

// One sub-block straight into 32 host channels that start at the sentinel.
class Render : public EngineFixture
{
protected:
    using Host = std::array<std::vector<float>, HOST_CHANNELS>;

    // Takes up events and renders under one hold of the engine lock, for the same number of
    // frames. Each call starts from fresh sentinel buffers, so a result shows what this one
    // sub-block wrote and nothing from the call before.
    Host Sub(int32_t frames)
    {
        Host host;
        float* table[HOST_CHANNELS] = {};
        for (int32_t h = 0; h < HOST_CHANNELS; ++h)
        {
            host[h].assign(static_cast<size_t>(frames), SENTINEL);
            table[h] = host[h].data();
        }
        GP_Lock lock(engine->engineLock);
        engine->ProcessEvents(frames);
        engine->RenderBlock(table, 0, frames, 1);
        return host;
    }

    // A note of a constant 0.5 sample on slot 0, sounding after one block.
    void HeldNote()
    {
        // The sample's 400000 frames far outlast the few thousand that the tests render, so the
        // note does not end by itself. A failed ASSERT leaves only this helper; the calling test
        // carries on.
        Program* program = MakeProgram();
        AddZone(*program, MakeSample(400000));
        Block(64, {{0, 0x90, 60, 100}});
        ASSERT_EQ(ActiveVoices(), 1);
    }
};

TEST_F(Render, AnEngineThatDoesNotRenderStillCountsTheBlockForAWaitingSuspendAndLeavesTheOutputs)
{
    HeldNote();
    struct Case
    {
        const char* what;
        // A pointer to member lets one loop body raise and clear each of the three flags in turn.
        std::atomic<bool> Engine::*flag;
    };
    for (const Case& c : {Case{"suspended", &Engine::suspended},
                          Case{"streaming memory missing", &Engine::streamingMemoryMissing},
                          Case{"private render running", &Engine::privateRenderActive}})
    {
        const uint32_t blocks = engine->hostBlockCount.load();
        (engine.get()->*c.flag) = true;
        // Age and time are read once the flag is up and compared after the render: the voice must
        // neither advance nor lose its place while the engine stands still.
        const int32_t age = engine->voices.first->blocksRendered;
        const int32_t time = engine->sampleTime;
        const Host host = Sub(256);
        (engine.get()->*c.flag) = false;
        EXPECT_EQ(engine->hostBlockCount.load(), blocks + 1) << c.what;
        // Not even silence may be written, so every frame of all 32 channels still has to hold the
        // sentinel.
        for (const std::vector<float>& channel : host)
            for (float v : channel)
                ASSERT_EQ(v, SENTINEL) << c.what;
        EXPECT_EQ(engine->voices.first->blocksRendered, age) << c.what;
        EXPECT_EQ(engine->sampleTime, time) << c.what;
    }
    // With all flags down the same voice is heard again, which shows that the untouched buffers
    // above came from the flags and not from a note that had ended.
    const Host host = Sub(256);
    EXPECT_NE(host[0][0], SENTINEL) << "renders again";
}

TEST_F(Render, OutputChannelsMappedToOneHostChannelAreSummedAndUnmappedHostChannelsStayUntouched)
{
    {
        // Only the first output's two channels reach the host.
        GP_Lock lock(engine->engineLock);
        // -1 takes an output channel off the host. Channels 0 and 1 keep the mapping they had.
        for (int32_t c = 2; c < OUTPUT_CHANNEL_TOTAL; ++c)
            engine->rack.physOutMapping[c] = -1;
    }
    HeldNote();
    const Host apart = Sub(128);
    // The sample is constant, so frame 100 of one sub-block can be compared with frame 100 of the
    // next.
    const float l = apart[0][100];
    const float r = apart[1][100];
    ASSERT_GT(l, 0.0f);
    ASSERT_GT(r, 0.0f);
    for (int32_t h = 2; h < HOST_CHANNELS; ++h)
        EXPECT_EQ(apart[h][0], SENTINEL) << "host channel " << h << " has no output channel";

    {
        GP_Lock lock(engine->engineLock);
        // Output channels 0 and 1 now both go to host channel 0, which must hold l + r. Host
        // channel 1 has lost its only source and keeps the sentinel: it is not cleared either.
        engine->rack.physOutMapping[1] = 0;
    }
    const Host together = Sub(128);
    EXPECT_FLOAT_EQ(together[0][100], l + r);
    EXPECT_EQ(together[1][100], SENTINEL);
}

TEST_F(Render, AuxSendsFromTwoToTheMinus16AreMixed)
{
    {
        GP_Lock lock(engine->engineLock);
        engine->rack.SetDefaultOutputs(); // "aux 1" (id 0) is output 3, channels 10 and 11
    }
    HeldNote();
    struct Case
    {
        float level;
        bool heard;
    };
    // 2^-16 is about 1.526e-05, so 1.5e-05 lies just under the limit and is dropped, while 2^-16
    // itself is already mixed. The limit is inclusive.
    for (const Case& c : {Case{1.5e-05f, false}, Case{std::ldexp(1.0f, -16), true}, Case{0.5f, true}})
    {
        engine->rack.auxSendLevels[0][0] = c.level;
        const Host host = Sub(128);
        const float main = host[0][100];
        ASSERT_GT(main, 0.0f);
        if (c.heard)
            EXPECT_FLOAT_EQ(host[10][100], main * c.level) << c.level;
        else
            EXPECT_EQ(host[10][100], 0.0f) << c.level;
        EXPECT_EQ(host[12][100], 0.0f) << "aux 2 gets nothing";
    }
}

TEST_F(Render, TheOutputGainGlidesByAnEighteenHundredthOfTheRestPerSample)
{
    HeldNote();
    // The reference is taken before the target moves, so dividing by it below leaves the bare gain
    // of each frame.
    const float level = Sub(64)[0][10];
    Output* output = engine->rack.GetOutput(0);
    output->gainTarget = 0.5f;
    const Host host = Sub(1024);
    // A model of the glide in double precision. It is compared before it steps, so frame 0 still
    // has the old gain; frame 1 has 1 - 0.5 / 1800 = 0.99972. After 1024 frames it stands near
    // 0.783, well short of the target.
    double g = 1.0;
    for (int32_t i = 0; i < 1024; ++i)
    {
        ASSERT_NEAR(host[0][i] / level, g, 1e-4) << "frame " << i;
        g += (0.5 - g) / 1800.0;
    }
    // The gain reached at the end of the sub-block is kept in the output, so that the next
    // sub-block goes on from there without a jump.
    EXPECT_NEAR(output->gainCurrent, g, 1e-4);
    // Once the gain has arrived it is applied as it is.
    output->gainCurrent = 0.5f;
    EXPECT_FLOAT_EQ(Sub(64)[0][10], level * 0.5f);
}

TEST_F(Render, MasterVolume4200DoublesTheOutputAfterAGlide)
{
    testsupport::ConfigDir config;
    {
        // The value is flushed and this store goes out of scope before Settings opens the product
        // store and reads it.
        GP_RegistryStore store;
        store.Open(Settings::PRODUCT_NAME);
        store.SetInt("masterVolume", 4200, GP_SettingsStore::SCOPE_USER);
        store.Flush();
    }
    Settings::OpenProductStore();
    Settings::Read();
    SettingsValues& settings = Settings::Values();
    EXPECT_FLOAT_EQ(settings.masterGain.load(), 2.0f);

    HeldNote();
    // Reading the store has set the gain to 2, so it is put back to 1 to measure the reference
    // level.
    settings.masterGain.store(1.0f);
    const float level = Sub(64)[0][10];
    settings.masterGain.store(2.0f);
    settings.currentMasterGain = 1.0f; // still at unity: the gain glides
    const Host gliding = Sub(1024);
    // The same glide as for an output gain, here upwards: frame 1 has 1 + 1 / 1800 = 1.00056, and
    // after 1024 frames the gain is near 1.434.
    double g = 1.0;
    for (int32_t i = 0; i < 1024; ++i)
    {
        ASSERT_NEAR(gliding[0][i] / level, g, 1e-4) << "frame " << i;
        g += (2.0 - g) / 1800.0;
    }
    settings.currentMasterGain = 2.0f; // arrived
    // Host channel 1 is compared with a level read from channel 0, which relies on the held note
    // being equally loud on both sides.
    EXPECT_FLOAT_EQ(Sub(64)[1][10], 2.0f * level);

    // The settings are shared by the whole process, so the doubled gain must not stay behind for
    // the tests that follow.
    Settings::SaveAndRelease();
    Settings::ResetToDefaults();
}

TEST_F(Render, ABankPlaysThroughItsProgramBusEverySubBlockWithTheProgramsVolumeAndPan)
{
    Program* first = MakeProgram();
    Sample* sample = MakeSample(400000);
    AddZone(*first, sample);
    Program* second = engine->rack.PrepareEmptyProgram(1); // slot 0, program 1: the slot is a bank
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(engine->rack.GetContainer(0)->state, static_cast<int32_t>(SlotState::BANK));
    Block(64, {{0, 0x90, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 1);
    EXPECT_EQ(engine->voices.first->inProgramBus, 1);

    const float level = Sub(256)[0][100];
    ASSERT_GT(level, 0.0f);
    // The level has to stay the same over many sub-blocks: a bus that kept its contents from one
    // to the next would grow louder with each block.
    for (int32_t block = 0; block < 20; ++block)
    {
        const Host host = Sub(256);
        ASSERT_FLOAT_EQ(host[0][100], level) << "block " << block;
        ASSERT_FLOAT_EQ(host[1][100], level) << "block " << block;
    }
    // The pan is changed while the voice sounds and takes effect in the next sub-block. Full right
    // silences the left side and leaves the right at its former level, without a boost.
    first->pan = 1.0f; // full right
    const Host right = Sub(256);
    EXPECT_EQ(right[0][100], 0.0f);
    EXPECT_FLOAT_EQ(right[1][100], level);
}

TEST_F(Render, InjectedMessagesBecomeMidiRecordsAndFreeTheirEntries)
{
    struct Case
    {
        int32_t message, value;
        int16_t status, data1, data2;
    };
    // Messages below 128 are notes with the value as velocity; value 0 becomes a note-off with
    // velocity 100. For 128 the value plus 8192 is split into two 7-bit halves: -8192 gives 0, 0;
    // 0 gives 8192, so 0, 64; 8191 gives 16383, so 127, 127. 129 is controller 1 and 130 a program
    // change. The unknown 200 still yields a record, with -1 in its fields.
    const Case cases[] = {
        {128, -8192, 0xE0, 0, 0}, {128, 8191, 0xE0, 127, 127}, {128, 0, 0xE0, 0, 64},  {60, 0, 0x80, 60, 100},
        {61, 90, 0x90, 61, 90},   {129, 33, 0xB0, 1, 33},      {130, 12, 0xC0, 12, 0}, {200, 5, -1, -1, -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        InjectedMidiMessage& entry = engine->injectedMidi[i];
        entry.channel = 3;
        entry.value = cases[i].value;
        entry.targetProgram = static_cast<int32_t>(i) == 0 ? 256 : -1;
        // The message is stored last because -1 in it marks a free entry: channel, value and
        // target must be in place before the entry counts as filled.
        entry.message.store(cases[i].message);
    }
    Sub(64);
    // The records are still listed after the sub-block, in the order of the entries, so record i
    // can be checked against case i.
    std::vector<const MidiEventRecord*> records;
    for (const MidiEventRecord* r = engine->midiEvents.first; r != nullptr; r = r->next)
        records.push_back(r);
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const MidiEventRecord& r = *records[i];
        EXPECT_EQ(r.status, cases[i].status) << i;
        EXPECT_EQ(r.data1, cases[i].data1) << i;
        EXPECT_EQ(r.data2, cases[i].data2) << i;
        EXPECT_EQ(r.channel, 3);
        EXPECT_EQ(r.time, 0);
        EXPECT_EQ(r.sendToMidiOut, 1);
        EXPECT_EQ(r.targetProgram, i == 0 ? 256 : -1);
        EXPECT_EQ(engine->injectedMidi[i].message.load(), -1) << "entry " << i << " is free again";
        // Ids rise strictly in entry order.
        if (i > 0)
            EXPECT_GT(r.id, records[i - 1]->id);
    }
}

TEST_F(Render, AMuteChangeFadesTheVoicesOfEffectivelyMutedSlotsOnly)
{
    Sample* sample = MakeSample(400000);
    // Both slots play the same sample, one note each, so the voices differ only in slot and key.
    for (int32_t slot : {0, 1})
        AddZone(*MakeProgram(slot), sample);
    Block(64, {{0, 0x90, 60, 100}, {0, 0x91, 62, 100}}); // slot 1 listens on channel 2
    ASSERT_EQ(ActiveVoices(), 2);
    // Muting the slot alone does not touch its voices here; the flag makes the next sub-block look
    // at the mutes, and that sub-block clears it again.
    engine->rack.SetSlotMute(1, true);
    engine->muteChanged = true;
    Sub(64);
    // Program index 128 is program 0 of slot 1, as each slot spans 128 programs. Its voice must be
    // fading while the voice of slot 0 has no fade at all.
    for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
        EXPECT_EQ(v->fade.fadeStage,
                  v->programIndex == 128 ? VoiceFade::STAGE_FADING_OUT : VoiceFade::STAGE_NONE)
            << "voice of program " << v->programIndex;
    EXPECT_FALSE(engine->muteChanged.load());
    Block(2048);
    EXPECT_EQ(ActiveVoices(), 1) << "the muted slot's voice ended after its fade";
}

TEST_F(EngineFixture, ANoteSoundsFromItsOffsetAndFadesTenMillisecondsAfterItsRelease)
{
    Program* program = MakeProgram();
    const auto file = dir.WriteFile("sine.wav", FloatWav(Sine(), RATE));
    Path path;
    path.ParseNative(file.string().c_str());
    Zone* zone = AddZone(*program, engine->AcquireSample(path, 0), 69, 69);
    ASSERT_NE(zone->sample, nullptr);
    // The note starts at frame 100 and is released at frame 500 of the second block, frame 1500 of
    // the whole output. Ten milliseconds at 44100 Hz are 441 frames, so the fade ends near frame
    // 1941 and the third block adds room after it.
    Block(1000, {{100, 0x90, 69, 127}});
    Block(1000, {{500, 0x80, 69, 0}});
    Block(1000);
    ExpectNoteFromOffsetToFade(left);
}

TEST(EngineInPluginRender, ANoteThroughThePluginSoundsFromItsOffsetAndFadesAfterItsRelease)
{
    // Locals are destroyed in reverse order, so the directory and the host declared here outlive
    // the plug-in.
    testsupport::TempDir dir;
    Engine* engine = nullptr;
    plugintest::TestHost host;
    // The call fills in the engine pointer, which is used only after the plug-in has been checked.
    const std::unique_ptr<EnginePlugin> owner = plugintest::StartEnginePlugin(engine, 44100.0f, 1000);
    ASSERT_NE(owner, nullptr);
    EnginePlugin& plugin = *owner;
    ShellPlugin* effect = plugin.GetEffect();

    const auto file = dir.WriteFile("sine.wav", FloatWav(Sine(), 44100));
    Path path;
    path.ParseNative(file.string().c_str());
    ASSERT_TRUE(enginetest::InstallSineProgram(*engine, path));

    std::vector<float> out, right;
    auto block = [&](plugintest::EventList& events)
    { plugintest::AppendStereoBlock(*effect, 1000, &events, out, right, SENTINEL); };
    plugintest::EventList on, off, none;
    // The same offsets and block sizes as in the engine test above, so the same check fits the
    // output of both.
    on.Add(100, 0x90, 69, 127);
    off.Add(500, 0x80, 69, 0);
    block(on);
    block(off);
    block(none);
    ExpectNoteFromOffsetToFade(out);
}

} // namespace

// The voices of a sub-block read and mix with the kernel tables the
// vector-path switch picks for it: a sub-block rendered while the plain path
// is forced takes the plain tables, the next one after the scope the vector
// tables again (both shares).
TEST_F(EngineFixture, EachSubBlockTakesTheKernelTablesTheVectorSwitchPicks)
{
    Program* program = MakeProgram();
    AddZone(*program, MakeSample(100000, 0.5f));
    // Compares with the tables the switch picks at the moment of the call, so it must run under
    // the same switch setting as the block it checks.
    const auto expectTables = [&](const char* when)
    {
        for (int32_t share = 0; share < 2; ++share)
        {
            const VoiceRenderScratch& views = engine->VoiceRenderer().Scratch(share);
            EXPECT_EQ(views.resamplers, &ResampleKernels()) << when << ", share " << share;
            EXPECT_EQ(views.gainKernels, &VoiceGainKernelTable()) << when << ", share " << share;
        }
    };
    const ResamplerTable& vectorTable = ResampleKernels();
    Block(1024, {{0, 0x90, 60, 100}});
    expectTables("vector path");
    {
        ScopedPlainPath plain;
        // Without vector resamplers on this machine both paths pick the same table, and there is
        // no difference to assert.
        if (VectorResamplers() != nullptr)
            ASSERT_NE(&ResampleKernels(), &vectorTable) << "the switch picks another table";
        Block(2048);
        expectTables("plain path");
    }
    Block(1024);
    expectTables("vector path again");
    EXPECT_EQ(&ResampleKernels(), &vectorTable);
    EXPECT_GT(testsupport::Peak(std::span<const float>(left)), 0.1f) << "the note sounded";
}

// The up/down-mix meters take the voices of the edited program's active
// group with the view open, and only those: a note of the program feeds
// them while the program is the edited one, not while none is or another
// program is, from the sub-block after the edit on. (The meter shows a
// block's peak one sub-block late, when it is fed again.)
TEST_F(EngineFixture, TheUpDownMixMetersTakeTheVoicesOfTheEditedProgramOnly)
{
    Program* program = MakeProgram();
    AddZone(*program, MakeSample(400000, 0.5f));
    // Both settings are needed for metering: the view is open, and the group that holds the zone
    // is the active one.
    program->upDownMixOpenGroup = true;
    program->activeGroupIdx = 0;
    const int32_t own = MakeGlobalProgramIndex(0, 0);
    const int32_t other = MakeGlobalProgramIndex(1, 0);
    ASSERT_NE(own, other);
    engine->rack.editedProgram = -1;
    Block(1024, {{0, 0x90, 60, 100}});
    // Empties the meters of whatever the first block left, so that the loop starts from zero.
    for (PeakMeter& meter : engine->upDownMixMeters)
        meter.ReadAndReset();
    bool metered = false;
    float sounded = 0.0f;
    bool shown = false;
    // The meter lags by one block, so the first block of each edited stretch is not checked. Steps
    // 3, 6 and 7 must show the peak of the block before; steps 1, 4, 8 and 9 must show 0.
    for (const int32_t edited : {-1, own, own, other, own, own, own, -1, -1})
    {
        engine->rack.editedProgram = edited;
        // Marks where this block's output begins, so that the peak covers this block alone.
        const size_t from = left.size();
        Block(1024);
        const bool before = metered;
        const float soundedBefore = sounded;
        metered = edited == own;
        sounded = testsupport::Peak(std::span<const float>(left).subspan(from));
        ASSERT_GT(sounded, 0.05f) << "the note holds";
        // The meter reads the left side, which the output takes at level 1.
        const float level = engine->upDownMixMeters[0].ReadAndReset();
        if (metered && before)
        {
            EXPECT_EQ(level, PeakMeter::DisplayLevel(soundedBefore)) << "edited " << edited;
            shown = true;
        }
        else if (!metered)
        {
            EXPECT_EQ(level, 0.0f) << "edited " << edited;
        }
    }
    // Guards against a loop that never reached the comparison with a fed meter.
    EXPECT_TRUE(shown);
    engine->rack.editedProgram = -1;
}
