// Automation through a real engine: the slots' controller and host maps
// built from the automation lists, the look-up of host-parameter bindings
// (also while another thread rebuilds the maps), the channel filter of
// controller messages, automation saved and loaded with patches (its
// host-parameter numbers moved above those in use), the older text
// patches' assignments, and a controller that moves a filter's cutoff in
// the rendered sound.

#include "tests/engine/core/EngineFixture.h"

#include "engine/content/Settings.h"
#include "engine/model/Group.h"
#include "engine/model/Zone.h"
#include "tests/engine/patchxml/LegacyTestPatches.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"
#include "engine/params/EngineParamTable.h"
#include "engine/params/ParamConversion.h"
#include "tests/support/Signal.h"

#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>
#include <span>
#include <string>
#include <thread>

namespace
{
using enginetest::EngineFixture;

// An engine that records what its automation objects write, and passes it
// on to the parameter setter.
class RecordingEngine : public enginetest::TestEngine
{
public:
    RecordingEngine() { writes.reserve(64); } // written on the audio thread

    struct Write
    {
        const AutObj* object;
        float value;
    };
    void WriteAutomationValue(const AutObj& object, float value) override
    {
        if (writes.size() < writes.capacity())
            writes.push_back({&object, value});
        Engine::WriteAutomationValue(object, value);
    }
    std::vector<Write> writes;
};

class EngineAutomation : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        engine = std::make_unique<RecordingEngine>();
        engine->SetSampleRate(RATE);
        engine->midiInputPorts[0].assignedGroup = 0;
    }

    RecordingEngine& Recording() { return static_cast<RecordingEngine&>(*engine); }

    // An object at the end of list, bound to address in mode, for the
    // program and group given.
    AutObj& Bind(AutomationList& list, uint8_t mode, uint16_t address, int32_t programIndex, int32_t groupIndex = -1,
                 int32_t tag = 15)
    {
        AutObj& object = list.Append();
        object.adressMode = mode;
        object.adress = address;
        object.programIndex = programIndex;
        object.groupIndex = groupIndex;
        object.parTag = tag;
        object.engine = engine.get();
        return object;
    }

    // The module indexes (used as markers) of the objects of a chain of a
    // slot's map, in chain order.
    std::vector<int32_t> Chain(int32_t slot, int32_t head)
    {
        std::vector<int32_t> chain;
        const Container& container = *engine->rack.GetContainer(slot);
        for (int32_t link = head; link >= 0 && chain.size() < 100;)
        {
            const AutomationLink& at = container.automationLinks.at(static_cast<size_t>(link));
            chain.push_back(at.object->objIdx);
            link = at.next;
        }
        return chain;
    }
};

TEST_F(EngineAutomation, MapsChainTheSlotsObjectsInVisitingOrder)
{
    Program* program = MakeProgram(1);
    const int32_t p = MakeGlobalProgramIndex(1, 0);
    program->AddGroup(-1);
    Container& slot = *engine->rack.GetContainer(1);
    // Added in reverse of the visiting order: groups, program, slot; each
    // marked by its module index.
    Bind(program->GetGroup(1)->automation, AutObj::MODE_MIDI_CONTROLLER, 7, p, 1).objIdx = 4;
    Bind(program->GetGroup(0)->automation, AutObj::MODE_MIDI_CONTROLLER, 7, p, 0).objIdx = 3;
    Bind(program->automation, AutObj::MODE_MIDI_CONTROLLER, 7, p).objIdx = 2;
    Bind(slot.automation, AutObj::MODE_MIDI_CONTROLLER, 7, p, -1, 142).objIdx = 1;
    Bind(program->automation, AutObj::MODE_HOST_PARAMETER, 200, p).objIdx = 5;
    // Left out: a controller number outside the map, no mode, a program
    // index of no slot or of another slot, a negative one.
    Bind(program->automation, AutObj::MODE_MIDI_CONTROLLER, 200, p);
    Bind(program->automation, AutObj::MODE_UNKNOWN, 7, p);
    Bind(program->automation, AutObj::MODE_MIDI_CONTROLLER, 7, 64 * PROGRAMS_PER_SLOT + 3);
    Bind(program->automation, AutObj::MODE_MIDI_CONTROLLER, 7, MakeGlobalProgramIndex(2, 0));
    Bind(program->automation, AutObj::MODE_MIDI_CONTROLLER, 7, -1);

    engine->RebuildAutomationMaps(1, true);
    EXPECT_EQ(Chain(1, slot.controllerMap[7]), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(Chain(1, slot.hostMap[200]), (std::vector<int32_t>{5}));
    EXPECT_EQ(slot.automationLinks.size(), 5u);
    for (int32_t s : {0, 2})
        EXPECT_EQ(std::count(std::begin(engine->rack.GetContainer(s)->controllerMap),
                             std::end(engine->rack.GetContainer(s)->controllerMap), -1),
                  Container::CONTROLLER_MAP_SIZE)
            << "slot " << s;

    // A second rebuild gives the same chains, not longer ones; removing the
    // program leaves nothing bound.
    engine->RebuildAutomationMaps(-1, true);
    EXPECT_EQ(slot.automationLinks.size(), 5u);
    EXPECT_EQ(Chain(1, slot.controllerMap[7]).size(), 4u);
    engine->RemoveProgram(p);
    EXPECT_EQ(slot.controllerMap[7], -1);
    EXPECT_TRUE(slot.automationLinks.empty());
}

TEST_F(EngineAutomation, FindWalksTheChainsOfTheSlotsInOrder)
{
    Program* third = MakeProgram(3);
    Program* ninth = MakeProgram(9);
    Bind(third->automation, AutObj::MODE_HOST_PARAMETER, 5, MakeGlobalProgramIndex(3, 0)).objIdx = 30;
    Bind(ninth->automation, AutObj::MODE_HOST_PARAMETER, 5, MakeGlobalProgramIndex(9, 0)).objIdx = 90;
    engine->RebuildAutomationMaps(-1, true);

    AutomationLinkCopy first, second, third_;
    ASSERT_TRUE(engine->FindAutomationObject(nullptr, 5, AutObj::MODE_HOST_PARAMETER, first));
    EXPECT_EQ(first.slot, 3);
    EXPECT_EQ(first.object.objIdx, 30);
    ASSERT_TRUE(engine->FindAutomationObject(&first, 5, AutObj::MODE_HOST_PARAMETER, second));
    EXPECT_EQ(second.slot, 9);
    EXPECT_EQ(second.object.objIdx, 90);
    EXPECT_FALSE(engine->FindAutomationObject(&second, 5, AutObj::MODE_HOST_PARAMETER, third_));

    AutomationLinkCopy none;
    EXPECT_FALSE(engine->FindAutomationObject(nullptr, 5, AutObj::MODE_MIDI_CONTROLLER, none));
    EXPECT_FALSE(engine->FindAutomationObject(nullptr, 5, 3, none));
    EXPECT_FALSE(engine->FindAutomationObject(nullptr, 1024, AutObj::MODE_HOST_PARAMETER, none));
    EXPECT_FALSE(engine->FindAutomationObject(nullptr, -1, AutObj::MODE_HOST_PARAMETER, none));

    // The host sees the binding's parameter by its label; an unbound id has
    // none.
    char name[64];
    engine->GetParameterName(5, 64, name);
    EXPECT_EQ(std::string(name), std::string("#005 (") + GetEngineParamName(15) + ")");
    engine->GetParameterName(6, 64, name);
    EXPECT_STREQ(name, "#006 (unknown)");
    third->automation.At(0).currentValue = 0.375f;
    EXPECT_EQ(engine->GetParameterValue(5, 0), 0.375f);
}

TEST_F(EngineAutomation, ControllersReachObjectsWhoseChannelFilterAccepts)
{
    Program* program = MakeProgram(0);
    const int32_t p = MakeGlobalProgramIndex(0, 0);
    program->AddGroup(-1);
    program->GetGroup(1)->midiChannel = 5; // engine channel 4 only
    engine->SetSlotMidiChannel(0, 3);     // engine channel 2 only
    AutObj& bySlot = Bind(program->automation, AutObj::MODE_MIDI_CONTROLLER, 74, p);
    AutObj& byGroup = Bind(program->GetGroup(1)->automation, AutObj::MODE_MIDI_CONTROLLER, 74, p, 1);
    AutObj& followsSlot = Bind(program->GetGroup(0)->automation, AutObj::MODE_MIDI_CONTROLLER, 74, p, 0);
    engine->RebuildAutomationMaps(0, true);

    struct Case
    {
        uint8_t channel;
        std::vector<const AutObj*> applied;
    };
    const Case cases[] = {{2, {&bySlot, &followsSlot}}, {4, {&byGroup}}, {0, {}}};
    for (const Case& c : cases)
    {
        Recording().writes.clear();
        Block(64, {{0, static_cast<uint8_t>(0xB0 | c.channel), 74, 127}});
        std::vector<const AutObj*> applied;
        for (const auto& write : Recording().writes)
            applied.push_back(write.object);
        EXPECT_EQ(applied, c.applied) << "channel " << int(c.channel);
    }

    // Every slot channel: all of them act.
    engine->SetSlotMidiChannel(0, 0);
    Recording().writes.clear();
    Block(64, {{0, 0xB7, 74, 64}});
    ASSERT_EQ(Recording().writes.size(), 2u);
    EXPECT_NEAR(Recording().writes[0].value, 64.0f / 127.0f, 1e-6f);
}

// The host changes and reads a bound parameter while another thread keeps
// rebuilding the maps (as patch loads and program removals do): every
// access holds the engine lock, so it never walks a link array that is
// being refilled.
TEST_F(EngineAutomation, HostAccessIsSafeWhileTheMapsAreRebuilt)
{
    Program* program = MakeProgram(0);
    const int32_t p = MakeGlobalProgramIndex(0, 0);
    for (uint16_t id = 0; id < 40; ++id)
        Bind(program->automation, AutObj::MODE_HOST_PARAMETER, id, p, -1, 142).softTakeOver = 1;
    engine->RebuildAutomationMaps(-1, true);

    std::atomic<bool> done{false};
    std::thread rebuilder([&] {
        for (int32_t i = 0; i < 300; ++i)
            engine->RebuildAutomationMaps(i % 2 == 0 ? 0 : -1, true);
        done = true;
    });
    int32_t rounds = 0;
    char text[128];
    while (!done.load() || rounds < 10)
    {
        const int32_t id = rounds % 40;
        engine->SetParameterValue(id, 0.25f, 0, 0);
        EXPECT_EQ(engine->GetParameterValue(id, 0), 0.0f);
        engine->GetParameterName(id, sizeof(text), text);
        engine->GetParameterDisplay(id, 0, text, sizeof(text));
        ++rounds;
    }
    rebuilder.join();
    EXPECT_GT(rounds, 0);
}

TEST_F(EngineAutomation, SavedAutomationLoadsBackAboveTheNumbersInUse)
{
    const bool unwind = Settings::Values().unwindAutomationIDs;
    Settings::Values().unwindAutomationIDs = true;
    Sample* sample = MakeSample(1000);
    Program* source = MakeProgram(0);
    AddZone(*source, sample);
    const int32_t p = MakeGlobalProgramIndex(0, 0);
    AutObj& a = Bind(source->automation, AutObj::MODE_HOST_PARAMETER, 1, p, -1, 142);
    a.rangeFrom = 0.75f;
    a.rangeTo = 0.25f;
    a.softTakeOver = 1;
    EffectSlotParams& filter = *source->GetGroup(0)->EnsureInsertEffect(0);
    filter.type = EffectType::FILTER;
    filter.filter.subtype = 8;
    AutObj& b = Bind(source->GetGroup(0)->automation, AutObj::MODE_HOST_PARAMETER, 3, p, 0, 15);
    b.objIdx = 0;
    Bind(source->GetGroup(0)->automation, AutObj::MODE_MIDI_CONTROLLER, 11, p, 0, 54); // no patch name
    const Path file = loadertest::NativePath(dir / "Auto.zqi");
    ASSERT_EQ(engine->SavePatch(0, file, Path(), PatchSaveOptions{}, true), 0);

    Program* other = MakeProgram(2);
    Bind(other->automation, AutObj::MODE_HOST_PARAMETER, 20, MakeGlobalProgramIndex(2, 0));
    ASSERT_EQ(engine->LoadPatchFile(MakeGlobalProgramIndex(4, 0), file, true, false, false), Engine::LOAD_OK);
    Settings::Values().unwindAutomationIDs = unwind;

    const Program* loaded = engine->rack.GetProgram(MakeGlobalProgramIndex(4, 0));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->automation.Count(), 1);
    const AutObj& la = loaded->automation.At(0);
    EXPECT_EQ(la.adress, 21);
    EXPECT_EQ(la.parTag, 142);
    EXPECT_EQ(la.rangeFrom, 0.75f);
    EXPECT_EQ(la.rangeTo, 0.25f);
    EXPECT_EQ(la.softTakeOver, 1);
    EXPECT_EQ(la.programIndex, MakeGlobalProgramIndex(4, 0));
    EXPECT_EQ(la.groupIndex, -1);
    EXPECT_EQ(la.engine, engine.get());
    ASSERT_EQ(loaded->GetGroup(0)->automation.Count(), 1) << "the object without a patch name is not saved";
    const AutObj& lb = loaded->GetGroup(0)->automation.At(0);
    EXPECT_EQ(lb.adress, 23);
    EXPECT_EQ(lb.parTag, 15);
    EXPECT_EQ(lb.groupIndex, 0);
    EXPECT_EQ(lb.objIdx, 0);

    // The load rebuilt the slot's maps.
    AutomationLinkCopy found;
    ASSERT_TRUE(engine->FindAutomationObject(nullptr, 23, AutObj::MODE_HOST_PARAMETER, found));
    EXPECT_EQ(found.slot, 4);
    EXPECT_EQ(found.object.parTag, 15);
}

TEST_F(EngineAutomation, OlderTextPatchAssignmentsBecomeAutomationObjects)
{
    using namespace legacyload;
    const std::vector<int16_t> frames(2000, 1000);
    dir.WriteFile("a.wav", testsupport::WavInt16(1, RATE, frames));
    ProgramText program;
    program.groups[0].automation = "<Automation>\n<AutObj version=\"0.60\">\n" +
                                   Values({{"type", "hostAutomation"}, {"targetTag", "fl_depth"},
                                           {"midiCC", "12"}, {"modIdx", "6"}}) +
                                   "</AutObj>\n<AutObj version=\"0.60\">\n" +
                                   Values({{"targetTag", "cutoff"}, {"midiCC", "74"}, {"modIdx", "3"}}) +
                                   "</AutObj>\n<AutObj version=\"0.60\">\n" +
                                   Values({{"targetTag", "volume"}, {"midiCC", "7"}, {"modIdx", "3"}}) +
                                   "</AutObj>\n</Automation>\n";
    WriteLegacyFile(dir / "Old.zqi", InstrumentDocument(program));
    const int32_t target = MakeGlobalProgramIndex(6, 0);
    ASSERT_EQ(engine->LoadPatchFile(target, loadertest::NativePath(dir / "Old.zqi"), true, false, false),
              Engine::LOAD_OK);
    const Program* loaded = engine->rack.GetProgram(target);
    ASSERT_NE(loaded, nullptr);
    const AutomationList& list = loaded->GetGroup(0)->automation;
    // The cutoff of insert slot 3, which holds no filter, is dropped.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(0).parTag, 100);
    EXPECT_EQ(list.At(0).objIdx, 2);
    EXPECT_EQ(list.At(0).adressMode, AutObj::MODE_HOST_PARAMETER);
    EXPECT_EQ(list.At(0).adress, 12);
    EXPECT_EQ(list.At(1).parTag, 138);
    EXPECT_EQ(list.At(1).adress, 7);
    EXPECT_EQ(list.At(1).objIdx, 3);
    EXPECT_EQ(list.At(1).programIndex, target);
    EXPECT_EQ(list.At(1).groupIndex, 0);
    EXPECT_EQ(list.At(1).engine, engine.get());

    AutomationLinkCopy found;
    ASSERT_TRUE(engine->FindAutomationObject(nullptr, 12, AutObj::MODE_HOST_PARAMETER, found));
    EXPECT_EQ(found.slot, 6);
}

// The amplitude of the frequency hz in x (Goertzel over a Hann window).
double ToneLevel(std::span<const float> x, double hz, double rate)
{
    const double w = 2.0 * std::numbers::pi * hz / rate;
    std::complex<double> sum = 0.0;
    const auto n = static_cast<double>(x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
        sum += static_cast<double>(x[i]) * hann * std::polar(1.0, -w * static_cast<double>(i));
    }
    return 4.0 * std::abs(sum) / n;
}

// Controller 74 bound to the cutoff of the group's four-pole low-pass: the
// block after the controller moves sounds through the new cutoff, which
// takes the high partial of a two-tone note away and leaves the low one.
TEST_F(EngineAutomation, AControllerMovesAFilterCutoffFromTheNextBlock)
{
    constexpr double LOW_HZ = 220.5; // 200 frames a period
    constexpr double HIGH_HZ = 6300.0; // 7 frames a period
    std::vector<float> tones(static_cast<size_t>(4 * RATE));
    for (size_t i = 0; i < tones.size(); ++i)
    {
        const double t = static_cast<double>(i) / RATE;
        tones[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * LOW_HZ * t) +
                                      0.3 * std::sin(2.0 * std::numbers::pi * HIGH_HZ * t));
    }
    const auto file = dir.WriteFile("tones.wav", enginetest::FloatWav(tones, RATE));
    Path path;
    path.ParseNative(file.string().c_str());
    Sample* sample = engine->AcquireSample(path, 0);
    ASSERT_NE(sample, nullptr);

    Program* program = MakeProgram(0);
    AddZone(*program, sample);
    Group& group = *program->GetGroup(0);
    EffectSlotParams& filter = *group.EnsureInsertEffect(0);
    filter.type = EffectType::FILTER;
    filter.filter.subtype = 8; // four-pole low-pass
    filter.filter.cutoff = 1.0f;
    group.RebuildModules(true);
    AutObj& knob = Bind(group.automation, AutObj::MODE_MIDI_CONTROLLER, 74, MakeGlobalProgramIndex(0, 0), 0, 15);
    knob.objIdx = 0;
    engine->RebuildAutomationMaps(0, true);

    constexpr int32_t BLOCK = 2048;
    auto lastBlock = [&] { return std::span<const float>(left).subspan(left.size() - BLOCK, BLOCK); };
    Block(BLOCK, {{0, 0x90, 60, 127}});
    Block(BLOCK);
    const double openLow = ToneLevel(lastBlock(), LOW_HZ, RATE);
    const double openHigh = ToneLevel(lastBlock(), HIGH_HZ, RATE);
    ASSERT_GT(openHigh, 0.1) << "the open filter passes the high tone";

    Block(BLOCK, {{0, 0xB0, 74, 40}});
    Block(BLOCK);
    EXPECT_NEAR(group.GetInsertEffect(0)->filter.cutoff,
                ConvertParameterValue(15, ParamForm::NORMALISED, ParamForm::NATIVE, 40.0f / 127.0f, nullptr, 0),
                1e-5f);
    const double closedLow = ToneLevel(lastBlock(), LOW_HZ, RATE);
    const double closedHigh = ToneLevel(lastBlock(), HIGH_HZ, RATE);
    EXPECT_LT(testsupport::ToDb(closedHigh / openHigh), -30.0) << "the high tone is filtered away";
    EXPECT_NEAR(closedLow / openLow, 1.0, 0.15) << "the low tone stays";
}
} // namespace
