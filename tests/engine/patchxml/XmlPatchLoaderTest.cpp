#include "engine/patchxml/XmlPatchLoader.h"

#include "engine/model/Container.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/model/Zone.h"

#include "platform/user/PF_DebugOutput.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"
#include "tests/engine/patchxml/PatchDocuments.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace patchdoc;
using loadertest::FakeEngine;
using loadertest::NativePath;
using loadertest::PreambleSpec;
using loadertest::RecordingReporter;

namespace
{
constexpr int32_t SLOT = 3;
constexpr int32_t TARGET = SLOT * PROGRAMS_PER_SLOT + 5; // an instrument's target: slot 3, program 5

// The remaining preamble fields keep their defaults, which the loader accepts, so a test that uses
// this varies nothing but the patch kind and the instrument count.
PreambleSpec Kind(PatchKind kind, uint16_t instruments = 1)
{
    PreambleSpec spec;
    spec.kind = kind;
    spec.instruments = instruments;
    return spec;
}

// Googletest builds a new fixture for each test, so the folder, rack, loader and recorded alerts
// start fresh and no test depends on what another one loaded.
class PatchLoader : public testing::Test
{
protected:
    // The responder answers OK to each message box and stores the request. The lambda holds this,
    // so it must not be called after the fixture is gone; the responder is a member and ends with
    // it.
    PatchLoader()
        : boxes([this](const platform::MessageBoxRequest& box) {
              alerts.push_back(box);
              return platform::BoxButton::OK;
          })
    {
    }

    // Calls that use the same name refer to the same file. A test that needs two patch files at
    // once has to pass different names.
    Path Write(const std::string& body, const PreambleSpec& spec, const char* name = "patch.zqi")
    {
        loadertest::WritePatchFile(dir / name, body, spec);
        return NativePath(dir / name);
    }

    // Takes the program element without the XML declaration, which is added here. A caller holding
    // a complete document must cut its declaration off first, or the text would contain two.
    int32_t LoadInstrument(const std::string& program, ProgressReporter* reporter = nullptr)
    {
        return loader.Load(Write(Declaration() + program, Kind(PatchKind::INSTRUMENT)), PatchLoadMode::INSTRUMENT,
                           TARGET, reporter, false);
    }

    // The instrument count goes into the preamble alone and need not match the bank text, which
    // lets a test store a count of 0. The target is -1 because a multi states its slots in its own
    // container indexes.
    int32_t LoadMulti(const std::string& bank, uint16_t instruments = 1)
    {
        return loader.Load(Write(Declaration() + bank, Kind(PatchKind::MULTI, instruments), "multi.zqm"),
                           PatchLoadMode::MULTI, -1, nullptr, false);
    }

    // Looks the program up again at each call, since a load can create, replace or remove it. A
    // pointer kept from before a load may no longer be valid.
    Program* Target() { return engine.rack.GetProgram(TARGET); }

    testsupport::TempDir dir;
    FakeEngine engine;
    // Receives the address of the engine, so the engine has to be declared above it: members are
    // constructed in declaration order and destroyed in reverse.
    XmlPatchLoader loader{&engine};
    std::vector<platform::MessageBoxRequest> alerts;
    // Declared after the alerts because its callback appends to them. In this order the vector
    // exists before the first box can arrive and outlives the responder.
    platform::ScopedMessageBoxResponder boxes;
};

// --- Preamble -----------------------------------------------------------------------

struct PreambleCase
{
    const char* name;
    PreambleSpec spec;
    // The value Load must return: 0 for a patch that is read, otherwise the code of the preamble
    // check that refused it.
    int32_t result;
};

// Googletest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of a dump of the object's bytes.
void PrintTo(const PreambleCase& c, std::ostream* os)
{
    *os << c.name;
}

class PreambleChecks : public PatchLoader, public testing::WithParamInterface<PreambleCase>
{
};

// The target holds a program named "before" when the load starts. A refused preamble must leave
// that name in place, while an accepted one must replace it with "Piano", so the name shows
// whether the loader touched the rack before it had checked the preamble.
TEST_P(PreambleChecks, DecideTheResultBeforeAnythingIsBuilt)
{
    const PreambleCase& c = GetParam();
    ASSERT_NE(engine.rack.PrepareEmptyProgram(TARGET), nullptr);
    engine.rack.GetProgram(TARGET)->name = String("before");
    const Path file = Write(Declaration() + SimpleProgram(0, "Piano", {"a.wav"}), c.spec);
    EXPECT_EQ(loader.Load(file, PatchLoadMode::INSTRUMENT, TARGET, nullptr, false), c.result);
    EXPECT_STREQ(Target()->name.CStr(), c.result == 0 ? "Piano" : "before");
    // The last progress value is -1 for refused and accepted files alike, so the engine is told
    // that loading has ended on the early exits too.
    EXPECT_EQ(engine.progress.back(), -1.0f);
}

// Starts from an accepted preamble and lets the callback alter it, so a case spells out just its
// difference. The lambdas passed in must not capture anything, as otherwise they would not convert
// to a function pointer.
PreambleSpec With(void (*change)(PreambleSpec&))
{
    PreambleSpec spec;
    change(spec);
    return spec;
}

// The two format cases fix the lower bound: 0x0109091c is refused with 8, and the next value,
// 0x0109091d, is accepted, so the bound itself is included. A byte-swapped preamble loads like a
// native one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreambleChecks,
    testing::Values(
        PreambleCase{"Valid", {}, 0},
        PreambleCase{"WrongSecondMagic", With([](PreambleSpec& s) { s.secondMagic = 0x3e012a73; }), 2},
        PreambleCase{"FormatTooOld", With([](PreambleSpec& s) { s.formatVersion = 0x0109091c; }), 8},
        PreambleCase{"OldestFormat", With([](PreambleSpec& s) { s.formatVersion = 0x0109091d; }), 0},
        PreambleCase{"NeedsNewerProgram", With([](PreambleSpec& s) { s.requiredVersion = 0x02000a00; }), 4},
        PreambleCase{"BankInInstrumentMode", With([](PreambleSpec& s) { s.kind = PatchKind::BANK; }), 3},
        PreambleCase{"ByteSwapped", With([](PreambleSpec& s) { s.byteSwapped = true; }), 0},
        // The second magic is checked first.
        PreambleCase{"WrongMagicAndOld", With([](PreambleSpec& s) {
                         // Both fields are wrong here. A format version of 0 lies below the
                         // accepted minimum and would give 8 by itself, so the expected 2 pins
                         // down the order of the checks.
                         s.secondMagic = 0;
                         s.formatVersion = 0;
                     }),
                     2}),
    [](const testing::TestParamInfo<PreambleCase>& info) { return info.param.name; });

// A multi is already in the rack when the mismatched file arrives. Result 3 has to come before any
// slot is emptied, or the user would lose loaded instruments to a file that cannot be used.
TEST_F(PatchLoader, InstrumentKindInBankModeLeavesTheMultiUnchanged)
{
    ASSERT_EQ(LoadMulti(BankXml("Set", ContainerXml(1, "Keys", "multi_program", SimpleProgram(0, "Piano", {"a.wav"})))), 0);
    const Path file = Write(Declaration() + ContainerXml(0, "Other", "multi_program", SimpleProgram(0, "Organ", {"b.wav"})),
                            Kind(PatchKind::INSTRUMENT));
    // Slot 2 is the requested target and must stay unused, while slot 1, filled by the multi, must
    // keep its program.
    EXPECT_EQ(loader.Load(file, PatchLoadMode::BANK, 2, nullptr, false), 3);
    EXPECT_FALSE(engine.rack.GetContainer(2)->IsUsed());
    ASSERT_NE(engine.rack.GetProgram(1 * PROGRAMS_PER_SLOT), nullptr);
    EXPECT_STREQ(engine.rack.GetProgram(1 * PROGRAMS_PER_SLOT)->name.CStr(), "Piano");
}

TEST_F(PatchLoader, FileThatCannotBeOpenedAnswers2)
{
    EXPECT_EQ(loader.Load(NativePath(dir / "absent.zqi"), PatchLoadMode::INSTRUMENT, TARGET, nullptr, false), 2);
    // A loader without an engine has nowhere to build objects. It gives the same 2 as a file that
    // cannot be opened, even though this patch is valid.
    XmlPatchLoader withoutEngine;
    EXPECT_EQ(withoutEngine.Load(Write(Declaration() + SimpleProgram(0, "P", {"a.wav"}), {}), PatchLoadMode::INSTRUMENT,
                                 TARGET, nullptr, false),
              2);
}

// A container file: optionally a patch preamble, then one root chunk with
// one patch member named name, whose data are the bytes of a patch file.
std::string ContainerFile(const std::string& name, const std::string& patch, bool withPreamble)
{
    // Emits the low byte first whatever the byte order of the host, so 0x110 in two bytes becomes
    // 10 01. Higher bytes that do not fit the requested width are dropped.
    auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return out;
    };
    std::string file;
    if (withPreamble)
        file.assign(reinterpret_cast<const char*>(loadertest::MakePreamble({}).bytes), PATCH_PREAMBLE_SIZE);
    // An entry has 8 fixed bytes (size, offset and a two-byte field) followed by the name in
    // two-byte units with a terminator. For "inner.zqi", nine characters, that is 8 + 2 * 10 = 28.
    const uint32_t entrySize = 8 + 2 * static_cast<uint32_t>(name.size() + 1);
    // The offset counts from the start of the file, so a preamble shifts it. The root header takes
    // 22 bytes (4 + 2 + 4 + 4 + 4 + 4); without a preamble and with a 28-byte entry the member
    // starts at 50. If a field is added to the root or the entry, this sum must change with it.
    const uint32_t memberOffset = static_cast<uint32_t>(file.size()) + 22 + entrySize;
    file += le(0x5e70ac54, 4) + le(0x110, 2) + le(0, 4) + le(255, 4) + le(1, 4) + le(0, 4);
    file += le(entrySize, 2) + le(memberOffset, 4) + le(3, 2);
    // The cast to an unsigned byte keeps a character above 0x7F from being sign-extended, which
    // would put FF into the upper byte of its two-byte unit.
    for (char c : name)
        file += le(static_cast<uint8_t>(c), 2);
    file += le(0, 2);
    // The member header directly follows the single entry, which is the position written as the
    // member offset. It stores the length of the patch, and the patch bytes come right after it.
    file += le(0x4916e63c, 4) + le(0x110, 2) + le(0, 4) + le(255, 4) + le(1, 1) +
            le(static_cast<uint32_t>(patch.size()), 4) + le(0, 4) + le(0, 4);
    return file + patch;
}

// Runs once for a container that begins with its root chunk and once for one behind a preamble, so
// the loader has to locate the container in both layouts. The member is itself a complete patch
// file with its own preamble.
TEST_F(PatchLoader, LoadsAPatchMemberOfAMonolithContainer)
{
    const std::string patch = loadertest::PatchBytes(Declaration() + SimpleProgram(0, "Member", {"m.wav"}));
    for (bool withPreamble : {false, true})
    {
        const std::string fileName = withPreamble ? "with.zqs" : "plain.zqs";
        dir.WriteFile(fileName, ContainerFile("inner.zqi", patch, withPreamble));
        Path member;
        // Joins the container's path on disk with the member's relative name. The resulting kind
        // is checked before loading, because a plain file path would not exercise the container
        // code.
        ASSERT_TRUE(member.MakeMonolithPath(NativePath(dir / fileName), Path(String("inner.zqi"), false)));
        ASSERT_EQ(member.GetKind(), PathKind::InMonolith);
        ASSERT_EQ(loader.Load(member, PatchLoadMode::INSTRUMENT, TARGET, nullptr, false), 0) << fileName;
        ASSERT_NE(Target(), nullptr);
        EXPECT_STREQ(Target()->name.CStr(), "Member");
        // The zone's relative sample path lies inside the container too.
        EXPECT_EQ(engine.sampleReads.back().GetKind(), PathKind::InMonolith);

        // Naming a member that the container lacks still makes a path, but the load gives 2, the
        // same as for a file that cannot be opened.
        Path absent;
        absent.MakeMonolithPath(NativePath(dir / fileName), Path(String("other.zqi"), false));
        EXPECT_EQ(loader.Load(absent, PatchLoadMode::INSTRUMENT, TARGET, nullptr, false), 2);
    }
}

// --- Syntax errors ---------------------------------------------------------------------

// An instrument whose third zone breaks off inside its Sample element.
std::string ProgramBrokenInThirdZone(int32_t& errorLine)
{
    ProgramParts parts;
    parts.groups = GroupXml("Group 1");
    parts.zones = ZoneXml(0, "a.wav") + ZoneXml(0, "b.wav");
    std::string text = Declaration() + ProgramXml(0, "Broken", parts);
    // With one argument, erase removes everything from the last closing Zones tag to the end, so
    // the program's closing tag goes as well. The text then stops after two complete zones and the
    // third can be appended by hand.
    text.erase(text.rfind("</Zones>"));
    text += "<Z2_Zone index=\"2\" groupIdx=\"0\" version=\"0.60\">\n<Parameters/>\n<Loops/>\n<Sample>\n";
    text += "<V name=\"file_ex2\" value=\"" + Stored("c.wav") + "\"/>\n";
    // The error: the Sample element closed with another tag.
    errorLine = static_cast<int32_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    text += "</Zone>\n</Zones>\n</Z2_Program>\n";
    return text;
}

TEST_F(PatchLoader, SyntaxErrorRemovesTheProgramAndIsShownWithItsLine)
{
    std::vector<std::string> debug;
    platform::SetDebugOutputSink([&debug](const std::string& text) { debug.push_back(text); });
    int32_t line = 0;
    const std::string text = ProgramBrokenInThirdZone(line);
    const int32_t result = loader.Load(Write(text, Kind(PatchKind::INSTRUMENT)), PatchLoadMode::INSTRUMENT, TARGET,
                                       nullptr, false);
    // The sink refers to a local vector, so it is removed before that vector goes away. Doing it
    // straight after the load, ahead of the assertion that can leave the test early, ensures it is
    // not left installed for later tests.
    platform::SetDebugOutputSink({});

    // The zones before the error would make an instrument with its rest
    // missing: nothing of it stays.
    EXPECT_EQ(result, XmlPatchLoader::RESULT_SYNTAX_ERROR);
    EXPECT_EQ(Target(), nullptr);

    // The same text must reach the alert, the loader's stored error and the debug output, so a
    // change to the wording affects all three checks below.
    const std::string expected = "ERROR parsing input file at line " + std::to_string(line) +
                                 ":\n<parse error>.\nThe loaded patch might be corrupt.";
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, expected);
    EXPECT_EQ(alerts[0].icon, platform::BoxIcon::ERROR);
    EXPECT_EQ(alerts[0].buttons, std::vector<platform::BoxButton>{platform::BoxButton::OK});
    EXPECT_TRUE(loader.HasSyntaxError());
    EXPECT_EQ(std::string(loader.GetSyntaxError().CStr()), expected);
    EXPECT_EQ(debug, std::vector<std::string>{expected});
}

// With a reporter present the error is delivered as a message to it and no box opens. The result
// code stays the same as without one.
TEST_F(PatchLoader, SyntaxErrorGoesToTheReporterInsteadOfAnAlert)
{
    int32_t line = 0;
    RecordingReporter reporter;
    // The broken text already begins with the declaration, which LoadInstrument adds again.
    // Cutting it off here restores exactly the original text, so the computed line number still
    // holds.
    EXPECT_EQ(LoadInstrument(ProgramBrokenInThirdZone(line).substr(Declaration().size()), &reporter),
              XmlPatchLoader::RESULT_SYNTAX_ERROR);
    EXPECT_TRUE(alerts.empty());
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].second, 2);
    // Finding the text at position 0 means the message starts with it; what follows the line
    // number is left open.
    EXPECT_EQ(reporter.messages[0].first.find("ERROR parsing input file at line " + std::to_string(line)), 0u);

    // The next load starts without the error.
    EXPECT_EQ(LoadInstrument(SimpleProgram(0, "Fine", {"a.wav"})), 0);
    EXPECT_FALSE(loader.HasSyntaxError());
}

// --- Discarded loads ----------------------------------------------------------------------

struct DiscardCase
{
    const char* name;
    std::string program;
    // 7 marks a load that was discarded after building had begun, 0 one that was kept.
    int32_t result;
};

void PrintTo(const DiscardCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiscardedInstrument : public PatchLoader, public testing::WithParamInterface<DiscardCase>
{
};

// An empty program sits next to the target. A discarded load must remove the target but not its
// neighbour, so clearing the entire slot would fail here.
TEST_P(DiscardedInstrument, RemovesOnlyTheTargetProgram)
{
    ASSERT_NE(engine.rack.PrepareEmptyProgram(TARGET + 1), nullptr);
    // Takes effect just for the case that lists this sample; the other cases do not refer to it.
    engine.stopAt = "stop.wav";
    EXPECT_EQ(LoadInstrument(GetParam().program), GetParam().result);
    EXPECT_EQ(Target() != nullptr, GetParam().result == 0);
    EXPECT_NE(engine.rack.GetProgram(TARGET + 1), nullptr);
}

// The program gets no zones from here, so a discard in these cases comes from the effect and not
// from a sample.
ProgramParts WithSend(const std::string& effect)
{
    ProgramParts parts;
    parts.sendFx = "<ProgramSendFX>\n" + effect + "</ProgramSendFX>\n";
    return parts;
}

// A group chain exists inside a group, so this program needs one. The zone gives the group
// something to play.
ProgramParts WithGroupInserts(const std::string& effects)
{
    GroupParts group;
    group.insertFx = "<GroupInsertFX>\n" + effects + "</GroupInsertFX>\n";
    ProgramParts parts;
    parts.groups = GroupXml("G", group);
    parts.zones = ZoneXml(0, "a.wav");
    return parts;
}

// Adds neither groups nor zones. A program built from this therefore loads with a zone count of 0,
// which the effect slot case further down expects.
ProgramParts WithInserts(const std::string& effects)
{
    ProgramParts parts;
    parts.insertFx = "<ProgramInsertFX>\n" + effects + "</ProgramInsertFX>\n";
    return parts;
}

// The cases come in pairs that isolate one rule. A send slot takes a reverb but refuses a
// compressor, and a group chain refuses a delay. A chain holds one surround panner at most: slots
// 0 and 3 conflict although they are not adjacent, while a panner and a shaper in the same slots
// are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiscardedInstrument,
    testing::Values(
        DiscardCase{"CompressorInASendSlot", ProgramXml(0, "P", WithSend(EffectXml(0, "Compressor"))), 7},
        DiscardCase{"ReverbInASendSlot", ProgramXml(0, "P", WithSend(EffectXml(0, "Reverb"))), 0},
        DiscardCase{"SecondPannerInAGroupChain",
                    ProgramXml(0, "P", WithGroupInserts(EffectXml(0, "SurroundPanner") + EffectXml(3, "SurroundPanner"))), 7},
        DiscardCase{"OnePannerInAGroupChain",
                    ProgramXml(0, "P", WithGroupInserts(EffectXml(0, "SurroundPanner") + EffectXml(3, "Shaper"))), 0},
        DiscardCase{"SendTypeInAGroupChain", ProgramXml(0, "P", WithGroupInserts(EffectXml(1, "Delay"))), 7},
        DiscardCase{"SecondPannerInAProgramChain",
                    ProgramXml(0, "P", WithInserts(EffectXml(1, "SurroundPanner") + EffectXml(2, "SurroundPanner"))), 7},
        // A slot read twice is the same record: no second panner.
        DiscardCase{"SamePannerSlotTwice",
                    ProgramXml(0, "P", WithInserts(EffectXml(1, "SurroundPanner") + EffectXml(1, "SurroundPanner"))), 0},
        DiscardCase{"UserStoppedASampleLoad", SimpleProgram(0, "P", {"a.wav", "stop.wav", "c.wav"}), 7}),
    [](const testing::TestParamInfo<DiscardCase>& info) { return info.param.name; });

// The preamble is an acceptable instrument preamble, so the refusal comes from the root element.
// By then the prepared program is given up, which is why the target is empty afterwards, unlike
// after a preamble error.
TEST_F(PatchLoader, PresetRootIsNeverLoaded)
{
    const std::string preset = Declaration() + "<Z2_Preset version=\"0.50\">\n<PlaybackMode version=\"0.90\">\n" +
                               V("type", "streaming") + "</PlaybackMode>\n</Z2_Preset>\n";
    ASSERT_NE(engine.rack.PrepareEmptyProgram(TARGET), nullptr);
    EXPECT_EQ(loader.Load(Write(preset, {}), PatchLoadMode::INSTRUMENT, TARGET, nullptr, false), 7);
    EXPECT_EQ(Target(), nullptr);
}

// The stop comes when the first container is complete and before the third is read. Neither the
// finished instrument nor the remaining one may stay, since part of a multi would look like a
// complete one.
TEST_F(PatchLoader, MultiDiscardedInItsSecondContainerResetsTheWholeMulti)
{
    engine.stopAt = "stop.wav";
    const std::string bank = BankXml("Set", ContainerXml(0, "A", "multi_program", SimpleProgram(0, "First", {"a.wav"})) +
                                             ContainerXml(1, "B", "multi_program", SimpleProgram(0, "Second", {"stop.wav"})) +
                                             ContainerXml(2, "C", "multi_program", SimpleProgram(0, "Third", {"c.wav"})));
    EXPECT_EQ(LoadMulti(bank, 3), 7);
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        EXPECT_FALSE(engine.rack.GetContainer(slot)->IsUsed()) << slot;
    // The bank's name had been "Set" in the file, so a null name shows that the reset covers the
    // rack's own fields and not just its slots.
    EXPECT_TRUE(engine.rack.name.IsNull());
}

// Program 0 is intact and comes first, yet it is removed with the rest: in bank mode a discard
// applies to the whole slot, not to the program that caused it.
TEST_F(PatchLoader, BankDiscardedEmptiesItsSlot)
{
    const std::string bank = ContainerXml(0, "Bank", "multi_program",
                                       SimpleProgram(0, "One", {"a.wav"}) + ProgramXml(1, "Two", WithSend(EffectXml(0, "Gainer"))) +
                                           ProgramXml(2, "Three", WithSend(EffectXml(0, "Limiter"))));
    EXPECT_EQ(loader.Load(Write(Declaration() + bank, Kind(PatchKind::BANK)), PatchLoadMode::BANK, SLOT, nullptr, false),
              7);
    EXPECT_FALSE(engine.rack.GetContainer(SLOT)->IsUsed());
    EXPECT_EQ(engine.rack.GetContainer(SLOT)->GetProgramCount(), 0);
}

// The instrument has two samples, but the question appears once. After the confirmation the loader
// stops reading instead of asking again at the next sample.
TEST_F(PatchLoader, CancelConfirmedByTheUserDiscardsTheLoad)
{
    RecordingReporter reporter;
    reporter.cancel = true;
    EXPECT_EQ(LoadInstrument(SimpleProgram(0, "P", {"a.wav", "b.wav"}), &reporter), 7);
    EXPECT_EQ(Target(), nullptr);
    EXPECT_EQ(reporter.questions, std::vector<std::string>{"really cancel?"}); // asked once, then discarded
}

// --- Object elements ------------------------------------------------------------------------

TEST_F(PatchLoader, ContainerTypeDecidesWhetherNameAndVersionAreStored)
{
    const Path single = Write(Declaration() + ContainerXml(7, "Kept?", "single_program", SimpleProgram(0, "P", {"a.wav"})),
                              Kind(PatchKind::BANK), "single.zqb");
    // The container's index in the file is 7, but in bank mode the slot comes from the argument.
    // For a single program the name and state differ from a bank: the name is left null and the
    // slot is marked SINGLE.
    ASSERT_EQ(loader.Load(single, PatchLoadMode::BANK, SLOT, nullptr, false), 0);
    const Container& first = *engine.rack.GetContainer(SLOT);
    EXPECT_TRUE(first.name.IsNull());
    EXPECT_EQ(first.state, static_cast<int32_t>(SlotState::SINGLE));

    const std::string multi = ContainerXml(7, "Strings", "multi_program", SimpleProgram(4, "P", {"a.wav"}));
    std::string older = multi;
    // The attribute text is 14 characters long, and find returns its first occurrence, which
    // belongs to the container because that element opens the text. The versions of the elements
    // inside it stay as they are.
    older.replace(older.find("version=\"0.60\""), 14, "version=\"0.5\"");
    ASSERT_EQ(loader.Load(Write(Declaration() + older, Kind(PatchKind::BANK), "multi.zqb"), PatchLoadMode::BANK, 4,
                          nullptr, false),
              0);
    const Container& bank = *engine.rack.GetContainer(4);
    EXPECT_STREQ(bank.name.CStr(), "Strings");
    // "0.5" is stored as 0x05, so the version is held as an encoded number and not as a float.
    EXPECT_EQ(bank.version, 0x05);
    EXPECT_EQ(bank.state, static_cast<int32_t>(SlotState::BANK));
    EXPECT_NE(engine.rack.GetProgram(4 * PROGRAMS_PER_SLOT + 4), nullptr);
}

// The program carries index 97 in the file. In instrument mode that number is ignored and the
// target argument decides, so nothing may appear at position 97 of the slot.
TEST_F(PatchLoader, InstrumentLandsAtTheTargetWhateverItsIndex)
{
    ASSERT_EQ(LoadInstrument(SimpleProgram(97, "Harp", {"a.wav"})), 0);
    ASSERT_NE(Target(), nullptr);
    EXPECT_STREQ(Target()->name.CStr(), "Harp");
    EXPECT_EQ(engine.rack.GetProgram(SLOT * PROGRAMS_PER_SLOT + 97), nullptr);
    EXPECT_TRUE(Target()->IsLoaded());
    // The group's loading mark must be back at 0 when Load returns, or the group would still count
    // as being loaded.
    EXPECT_EQ(Target()->GetGroup(0)->beingLoaded, 0);
}

TEST_F(PatchLoader, WrongBodyChecksumLoadsAsTheIntactFile)
{
    // The whole text comes before the checksum, so the loader reads the same
    // text and builds the same program whether or not the checksum fits.
    const Path intact = Write(Declaration() + SimpleProgram(4, "Harp", {"a.wav", "b.wav"}),
                              Kind(PatchKind::INSTRUMENT), "intact.zqi");
    std::string bytes = testsupport::ReadFileBytes(dir / "intact.zqi");
    // Makes sure the last byte lies beyond the preamble and a four-byte checksum's worth of data,
    // so the change below cannot hit the preamble.
    ASSERT_GT(bytes.size(), PATCH_PREAMBLE_SIZE + 4u);
    // Flips a single bit of the last byte, leaving the length and everything before it unchanged.
    bytes.back() = static_cast<char>(bytes.back() ^ 0x10);
    const Path damaged = NativePath(dir.WriteFile("damaged.zqi", bytes));
    for (const Path& file : {intact, damaged})
    {
        // Without this reset the second pass could succeed on the program left behind by the
        // intact file.
        engine.rack.Reset();
        ASSERT_EQ(loader.Load(file, PatchLoadMode::INSTRUMENT, TARGET, nullptr, false), 0);
        ASSERT_NE(Target(), nullptr);
        EXPECT_STREQ(Target()->name.CStr(), "Harp");
        ASSERT_EQ(Target()->GetZoneCount(), 2);
        EXPECT_EQ(loadertest::NameOf(Target()->GetZone(1)->sample->path), "b.wav");
        EXPECT_FALSE(loader.HasSyntaxError());
    }
}

TEST_F(PatchLoader, ZoneWithoutASampleIsDeletedAndTheSelectionCleared)
{
    engine.missing = {"gone.wav"};
    ProgramParts parts;
    parts.groups = GroupXml("G");
    // The second zone has no sample and the third names one the engine reports missing. Both are
    // deleted and the rest close up, so "d.wav" moves from position 3 to position 1.
    parts.zones = ZoneXml(0, "a.wav") + ZoneXml(0, nullptr) + ZoneXml(0, "gone.wav") + ZoneXml(0, "d.wav");
    ASSERT_EQ(LoadInstrument(ProgramXml(0, "P", parts)), 0);
    ASSERT_EQ(Target()->GetZoneCount(), 2);
    EXPECT_EQ(loadertest::NameOf(Target()->GetZone(1)->sample->path), "d.wav");
    // Two zones are deleted but the selection is cleared once, with the program's number. The
    // clearing matters because a selection by zone position would now point at other zones.
    EXPECT_EQ(engine.selectionClears, std::vector<int32_t>{TARGET});
}

// Both groups ask for streaming. The one with an ordinary file keeps mode 3; the one with a
// library sample falls back to mode 0 and is reloaded, since its samples were read for streaming
// before the group's mode changed.
TEST_F(PatchLoader, StreamingGroupsThatCannotStreamPlayFromMemory)
{
    GroupParts streaming;
    streaming.playback = "<PlaybackMode version=\"0.90\">\n" + V("type", "streaming") + V("speed", "2") +
                         "</PlaybackMode>\n";
    ProgramParts parts;
    parts.groups = GroupXml("Files", streaming) + GroupXml("Library", streaming);
    parts.zones = ZoneXml(0, "a.wav");
    // A zone of the second group names a sample in the content library.
    Path library;
    PathComponent root;
    root.kind = PathComponentKind::Library;
    library.AppendComponent(root);
    library.Append(Path(String("lib.wav"), false));
    // The path goes into an attribute value, so the serialized form has to be escaped for XML
    // first. Unescaped markup characters could end the value early.
    String stored = library.Serialize();
    stored.XmlEscape();
    parts.zones += "<Z2_Zone index=\"1\" groupIdx=\"1\" version=\"0.60\">\n<Parameters/>\n<Loops/>\n<Sample>\n" +
                   V("file_ex2", stored.CStr()) + "</Sample>\n<Slices/>\n</Z2_Zone>\n";
    ASSERT_EQ(LoadInstrument(ProgramXml(0, "P", parts)), 0);
    EXPECT_EQ(Target()->GetGroup(0)->playback.mode, 3);
    EXPECT_EQ(Target()->GetGroup(1)->playback.mode, 0);
    EXPECT_EQ(Target()->GetGroup(1)->playback.speed, 2.0f);
    EXPECT_EQ(engine.reloads, (std::vector<std::pair<int32_t, int32_t>>{{TARGET, 1}}));

    // With streaming turned off in the engine, even the group of ordinary files ends in mode 0, so
    // the fallback does not depend on the kind of path alone.
    engine.streaming = false;
    ASSERT_EQ(LoadInstrument(ProgramXml(0, "P", parts)), 0);
    EXPECT_EQ(Target()->GetGroup(0)->playback.mode, 0);
}

// Names such as volume and mode occur at several levels, and the loader must store each value in
// the object whose element is open. Entries other than the first are used throughout, so that
// writing to index 0 by mistake would show.
TEST_F(PatchLoader, ElementsReachTheObjectThatIsCurrent)
{
    GroupParts second;
    second.parameters = V("volume", "0.25") + V("midiChannel", "7");
    second.groupStart = "<GroupStart>\n<StartCriteria index=\"2\" version=\"0.70\">\n" + V("mode", "on_key") +
                        V("key_min", "36") + V("key_max", "47") + "</StartCriteria>\n</GroupStart>\n";
    ProgramParts parts;
    // The tune value is written with an exponent: 1e0 is 1 times ten to the power 0, so 1.0 must
    // be read.
    parts.parameters = V("volume", "0.5") + V("tune", "1e0");
    parts.polyphony = VoiceGroupXml(0, 12) + VoiceGroupXml(9, 3);
    parts.groups = GroupXml("One") + GroupXml("Two", second);
    // The zone belongs to the second group, and its loop has index 6, so the checks on group
    // number and loop 0 tell a right assignment from a default one.
    parts.zones = ZoneXml(1, "a.wav",
                       "<Loops>\n<Loop index=\"6\" version=\"0.60\">\n" + V("loopStart", "100") + V("mode", "oneshot") +
                           "</Loop>\n</Loops>\n",
                       V("rootKey", "48"));
    ASSERT_EQ(LoadInstrument(ProgramXml(0, "P", parts)), 0);
    const Program& program = *Target();
    EXPECT_EQ(program.volume, 0.5f);
    EXPECT_EQ(program.tune, 1.0f);
    EXPECT_EQ(program.voiceGroups[0].maxNumVoices, 12);
    EXPECT_EQ(program.voiceGroups[9].maxNumVoices, 3);
    EXPECT_EQ(program.GetGroup(0)->volume, 0.5f);
    EXPECT_EQ(program.GetGroup(1)->volume, 0.25f);
    EXPECT_EQ(program.GetGroup(1)->midiChannel, 7);
    EXPECT_EQ(program.GetGroup(1)->startCriteria[2].mode, 1);
    EXPECT_EQ(program.GetGroup(1)->startCriteria[2].key_max, 47);
    EXPECT_EQ(program.GetGroup(1)->startCriteria[0].mode, 0);
    const Zone& zone = *program.GetZone(0);
    EXPECT_EQ(zone.groupIdx, 1);
    EXPECT_EQ(zone.rootKey, 48);
    EXPECT_EQ(zone.loops[6].mode, 1);
    EXPECT_EQ(zone.loops[6].loopStart, 100);
    EXPECT_EQ(zone.loops[0].mode, 0);
}

// A container has one voice group, so the index 3 in the file has no meaning there and the limit
// of 17 is still stored. It must not reach voice group 3 of the program inside, which stays at 64.
TEST_F(PatchLoader, ContainerVoiceGroupLandsInTheContainerWhateverItsIndex)
{
    const std::string bank = ContainerXml(0, "B", "multi_program", SimpleProgram(0, "P", {"a.wav"}), VoiceGroupXml(3, 17));
    ASSERT_EQ(loader.Load(Write(Declaration() + bank, Kind(PatchKind::BANK)), PatchLoadMode::BANK, SLOT, nullptr, false),
              0);
    EXPECT_EQ(engine.rack.GetContainer(SLOT)->polyphony.maxNumVoices, 17);
    EXPECT_EQ(engine.rack.GetProgram(SLOT * PROGRAMS_PER_SLOT)->voiceGroups[3].maxNumVoices, 64);
}

TEST_F(PatchLoader, ScriptsGoToTheProgramAndTheMultiSlots)
{
    // The line break is a character reference because XML parsers turn a literal newline inside an
    // attribute into a space. The persistent variable is stored as its name without the prefix, a
    // space and the value, giving "x 3".
    const std::string script = "<Script index=\"1\" version=\"0.50\">\n" + V("sourceText", "on init&#010;end on") +
                               V("persistent_var_x", "3") + "</Script>\n";
    ProgramParts parts;
    parts.scripts = "<Scripts>\n" + script + "</Scripts>\n";
    parts.groups = GroupXml("G");
    parts.zones = ZoneXml(0, "a.wav");
    std::string bank = BankXml("Set", ContainerXml(0, "C", "multi_program", ProgramXml(0, "P", parts)));
    // Puts the same script at bank level, directly before the outputs. As the two scripts are
    // identical, the enclosing element alone decides whether one goes to the multi or to the
    // program.
    bank.insert(bank.find("<Outputs/>"), "<Scripts>\n" + script + "</Scripts>\n");
    ASSERT_EQ(LoadMulti(bank), 0);
    EXPECT_STREQ(engine.rack.multiScripts[1].sourceText.CStr(), "on init\nend on");
    const Program& program = *engine.rack.GetProgram(0);
    EXPECT_STREQ(program.scriptSources[1].sourceText.CStr(), "on init\nend on");
    ASSERT_EQ(program.scriptSources[1].persistentValues.size(), 1u);
    EXPECT_STREQ(program.scriptSources[1].persistentValues[0].CStr(), "x 3");
}

// --- Indexes from the file -------------------------------------------------------------------

struct IndexCase
{
    const char* name;
    std::string document; // a bank of one container
    int32_t zones;        // zones of program 0 of the slot, -1 when it does not exist
};

void PrintTo(const IndexCase& c, std::ostream* os)
{
    *os << c.name;
}

class OutOfRangeIndexes : public PatchLoader, public testing::WithParamInterface<IndexCase>
{
};

// An index outside its range is not an error: the load gives 0 and reports nothing. Such an
// element is skipped together with what it contains, and the other slots are inspected because an
// unchecked index could write into them.
TEST_P(OutOfRangeIndexes, AreIgnoredWithoutTouchingAnythingElse)
{
    const Path file = Write(Declaration() + GetParam().document, Kind(PatchKind::BANK), "bank.zqb");
    EXPECT_EQ(loader.Load(file, PatchLoadMode::BANK, SLOT, nullptr, false), 0);
    const Program* program = engine.rack.GetProgram(SLOT * PROGRAMS_PER_SLOT);
    // Maps a missing program to -1, which keeps it apart from a program that exists but has no
    // zones.
    EXPECT_EQ(program != nullptr ? program->GetZoneCount() : -1, GetParam().zones);
    EXPECT_FALSE(loader.HasSyntaxError());
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        if (slot != SLOT)
        {
            EXPECT_FALSE(engine.rack.GetContainer(slot)->IsUsed()) << slot;
        }
    }
}

std::string BankWith(const std::string& program)
{
    return ContainerXml(0, "B", "multi_program", program);
}

// The group and the zone are valid, so the zone must survive whatever is wrong with the loop or
// start criterion inside or beside it.
std::string ProgramWithZoneChildren(const std::string& loops, const std::string& groupStart = "<GroupStart/>\n")
{
    GroupParts group;
    group.groupStart = groupStart;
    ProgramParts parts;
    parts.groups = GroupXml("G", group);
    parts.zones = ZoneXml(0, "a.wav", loops);
    return ProgramXml(0, "P", parts);
}

// The polyphony and script parts are the ones under test, and the single valid zone shows that
// reading continued past them.
std::string ProgramWithPolyphony(const std::string& polyphony, const std::string& scripts = "<Scripts/>\n")
{
    ProgramParts parts;
    parts.polyphony = polyphony;
    parts.scripts = scripts;
    parts.groups = GroupXml("G");
    parts.zones = ZoneXml(0, "a.wav");
    return ProgramXml(0, "P", parts);
}

// The expected zone count tells how much is lost. A bad loop, criterion, voice group or script
// costs nothing but itself, so 1 zone remains. A bad program number takes the program with it,
// giving -1. The effect slot case gives 0 because its program has no zones to begin with.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutOfRangeIndexes,
    testing::Values(
        IndexCase{"LoopIndex8",
                  BankWith(ProgramWithZoneChildren("<Loops>\n<Loop index=\"8\" version=\"0.60\">\n" + V("loopStart", "5") +
                                                   "</Loop>\n</Loops>\n")),
                  1},
        IndexCase{"LoopIndexNegative",
                  BankWith(ProgramWithZoneChildren("<Loops>\n<Loop index=\"-1\" version=\"0.60\">\n" +
                                                   V("loopStart", "5") + "</Loop>\n</Loops>\n")),
                  1},
        IndexCase{"CriterionIndex4",
                  BankWith(ProgramWithZoneChildren("<Loops/>\n", "<GroupStart>\n<StartCriteria index=\"4\" version=\"0.70\">\n" +
                                                                     V("mode", "on_key") + "</StartCriteria>\n</GroupStart>\n")),
                  1},
        IndexCase{"VoiceGroupIndex64", BankWith(ProgramWithPolyphony(VoiceGroupXml(64, 5))), 1},
        IndexCase{"ScriptIndex8",
                  BankWith(ProgramWithPolyphony(VoiceGroupXml(0, 5), "<Scripts>\n<Script index=\"8\" version=\"0.50\">\n" +
                                                                      V("sourceText", "x") + "</Script>\n</Scripts>\n")),
                  1},
        IndexCase{"ProgramNumber128", BankWith(SimpleProgram(128, "P", {"a.wav"})), -1},
        IndexCase{"ProgramNumberNegative", BankWith(SimpleProgram(-1, "P", {"a.wav"})), -1},
        IndexCase{"EffectSlot8", BankWith(ProgramXml(0, "P", WithInserts(EffectXml(8, "Shaper")))), 0}),
    [](const testing::TestParamInfo<IndexCase>& info) { return info.param.name; });

// The middle zone names group 1 while just group 0 exists. Its loop has to be skipped along with
// it; otherwise the start value 5 could land in a neighbouring zone. Two sample reads show that
// "b.wav" was not even fetched.
TEST_F(PatchLoader, ZoneOfAGroupThatDoesNotExistIsPassedOver)
{
    ProgramParts parts;
    parts.groups = GroupXml("G");
    parts.zones = ZoneXml(0, "a.wav") + ZoneXml(1, "b.wav", "<Loops>\n<Loop index=\"0\" version=\"0.60\">\n" +
                                                          V("loopStart", "5") + "</Loop>\n</Loops>\n") +
                  ZoneXml(0, "c.wav");
    ASSERT_EQ(LoadInstrument(ProgramXml(0, "P", parts)), 0);
    ASSERT_EQ(Target()->GetZoneCount(), 2);
    EXPECT_EQ(loadertest::NameOf(Target()->GetZone(1)->sample->path), "c.wav");
    EXPECT_EQ(Target()->GetZone(1)->loops[0].loopStart, 0);
    EXPECT_EQ(engine.sampleReads.size(), 2u);
}

TEST_F(PatchLoader, MultiContainerOutsideTheRackIsPassedOverWithItsPrograms)
{
    // The program numbers matter. If a slot holds 128 programs, container -1 with program 130
    // works out to -128 + 130 = 2, a valid position in slot 0. Checking the combined number alone
    // would let that instrument in, so the container's index has to be checked by itself.
    const std::string bank = BankXml("Set", ContainerXml(64, "Far", "multi_program", SimpleProgram(2, "P", {"a.wav"})) +
                                             ContainerXml(-1, "Before", "multi_program", SimpleProgram(130, "Q", {"b.wav"})) +
                                             ContainerXml(5, "Near", "multi_program", SimpleProgram(1, "R", {"c.wav"})));
    ASSERT_EQ(LoadMulti(bank, 3), 0);
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        EXPECT_EQ(engine.rack.GetContainer(slot)->IsUsed(), slot == 5) << slot;
    EXPECT_NE(engine.rack.GetProgram(5 * PROGRAMS_PER_SLOT + 1), nullptr);
    // One read means that the samples of the two skipped containers were not loaded.
    EXPECT_EQ(engine.sampleReads.size(), 1u);
    // Skipping containers does not count as a discard, so the name of the multi is kept.
    EXPECT_STREQ(engine.rack.name.CStr(), "Set");
}

// --- Progress -----------------------------------------------------------------------------------

TEST_F(PatchLoader, EngineProgressFollowsTheSampleBytesOfTheProgram)
{
    // The stored total is the base of the percentage. Four equal steps over 32000 bytes mean that
    // each sample counts 8000, giving 0.25, 0.5, 0.75 and 1. The leading 0 opens the load and -1
    // closes it.
    ProgramParts parts;
    parts.parameters = V("numBytesSamplesTotal", "32000");
    parts.groups = GroupXml("G");
    parts.zones = ZoneXml(0, "a.wav") + ZoneXml(0, "b.wav") + ZoneXml(0, "c.wav") + ZoneXml(0, "d.wav");
    ASSERT_EQ(LoadInstrument(ProgramXml(0, "P", parts)), 0);
    EXPECT_EQ(engine.progress, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f, -1.0f}));
}

TEST_F(PatchLoader, ReporterSeesInstrumentsAndSamplesOfAMulti)
{
    const std::string bank =
        BankXml("My Set", ContainerXml(0, "A", "multi_program", SimpleProgram(0, "Piano", {"a.wav", "b.wav"})) +
                           ContainerXml(1, "B", "multi_program", SimpleProgram(0, "Bass", {"c.wav"})));
    RecordingReporter reporter;
    ASSERT_EQ(loader.Load(Write(Declaration() + bank, Kind(PatchKind::MULTI, 2), "m.zqm"), PatchLoadMode::MULTI, -1,
                          &reporter, false),
              0);
    // The count comes from the preamble, as it is needed before the XML has been read.
    EXPECT_EQ(reporter.begun, 2);
    EXPECT_EQ(reporter.title, "loading...");
    ASSERT_EQ(reporter.updates.size(), 3u);
    // No total stored: each program's own bytes so far are its whole.
    EXPECT_EQ(reporter.updates[0].first, 0.0f);
    EXPECT_EQ(reporter.updates[0].second, 1.0f);
    EXPECT_EQ(reporter.updates[0].firstText, "My Set");
    EXPECT_EQ(reporter.updates[0].secondText, "Piano (Instrument 1 / 2)");
    // The overall share is the number of finished instruments over the count: 0 of 2 during
    // "Piano" and 1 of 2, or 0.5, during "Bass".
    EXPECT_EQ(reporter.updates[2].first, 0.5f);
    EXPECT_EQ(reporter.updates[2].secondText, "Bass (Instrument 2 / 2)");
    EXPECT_EQ(reporter.updates[2].item, -1);
    EXPECT_EQ(reporter.details, (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
    // Each value is (finished instruments + share of the current one) / count. Both samples of the
    // first instrument give (0 + 1) / 2 = 0.5, which explains the repeated value, and the second
    // instrument gives (1 + 1) / 2 = 1.
    EXPECT_EQ(engine.progress, (std::vector<float>{0.0f, 0.5f, 0.5f, 1.0f, -1.0f}));
}

// The count divides the progress, so the stored 0 has to be raised to 1. The single sample then
// gives 1 instead of a division by zero.
TEST_F(PatchLoader, InstrumentCountBelowOneCountsAsOne)
{
    ASSERT_EQ(LoadMulti(BankXml("S", ContainerXml(0, "A", "multi_program", SimpleProgram(0, "P", {"a.wav"}))), 0), 0);
    EXPECT_EQ(engine.progress, (std::vector<float>{0.0f, 1.0f, -1.0f}));
}

// --- Memory loads and scans ---------------------------------------------------------------------

TEST_F(PatchLoader, MemoryLoadReadsAMultiOnly)
{
    // The buffer holds the complete bytes of a patch file, preamble included, so the same checks
    // on kind and magic apply as for a file.
    const std::string multi = loadertest::PatchBytes(
        Declaration() + BankXml("Saved", ContainerXml(2, "A", "multi_program", SimpleProgram(0, "P", {"a.wav"}))),
        Kind(PatchKind::MULTI));
    EXPECT_EQ(loader.LoadFromMemory(multi.data(), static_cast<uint32_t>(multi.size())), 0);
    EXPECT_STREQ(engine.rack.name.CStr(), "Saved");
    EXPECT_NE(engine.rack.GetProgram(2 * PROGRAMS_PER_SLOT), nullptr);

    const std::string instrument =
        loadertest::PatchBytes(Declaration() + SimpleProgram(0, "P", {"a.wav"}), Kind(PatchKind::INSTRUMENT));
    // The call has no mode argument and expects a multi, so an instrument gets 3, the code for a
    // kind that does not fit the mode.
    EXPECT_EQ(loader.LoadFromMemory(instrument.data(), static_cast<uint32_t>(instrument.size())), 3);
    // A null buffer gives 2 although the length is 10, so the pointer is checked before anything
    // is read through it.
    EXPECT_EQ(loader.LoadFromMemory(nullptr, 10), 2);
}

TEST_F(PatchLoader, ScanListsTheMissingSampleAndBuildsNothing)
{
    // The scan needs the file to exist but does not read it as audio, so any content will do.
    loadertest::WritePatchFile(dir / "present.wav", "not a real sample");
    const Path file = Write(Declaration() + SimpleProgram(0, "P", {"present.wav", "missing.wav"}),
                            Kind(PatchKind::INSTRUMENT));
    // The list starts with an old entry to show that a scan empties it first and does not append
    // to earlier results.
    SampleReferenceList list{{Path(String("stale"), false), Path()}};
    EXPECT_EQ(loader.ScanForMissingSamples(file, list, true), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].path.Equals(NativePath(dir / "missing.wav")));
    EXPECT_TRUE(list[0].replacement.IsEmpty());

    // The flag chooses between two separate lists: true gives the samples that were not found,
    // false those that were. The second list therefore holds "present.wav" and not both names.
    EXPECT_EQ(loader.ScanForMissingSamples(file, list, false), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].path.Equals(NativePath(dir / "present.wav")));

    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        EXPECT_FALSE(engine.rack.GetContainer(slot)->IsUsed());
    EXPECT_TRUE(engine.sampleReads.empty());
    EXPECT_TRUE(engine.progress.empty());

    const std::string bytes =
        loadertest::PatchBytes(Declaration() + BankXml("S", ContainerXml(0, "A", "multi_program",
                                                                    SimpleProgram(0, "P", {"x.wav"}))),
                               Kind(PatchKind::MULTI));
    // This loader has no engine, which is enough for a scan because it collects paths and builds
    // nothing.
    XmlPatchLoader scanner;
    EXPECT_EQ(scanner.ScanMemoryForMissingSamples(bytes.data(), static_cast<uint32_t>(bytes.size()), list), 0);
    ASSERT_EQ(list.size(), 1u); // a relative path without a patch folder stays relative
    EXPECT_EQ(loadertest::NameOf(list[0].path), "x.wav");
}

// --- Output configuration -------------------------------------------------------------------------

struct OutputHeaderCase
{
    const char* name;
    std::string header;
    int32_t result;
};

void PrintTo(const OutputHeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class OutputConfigurationHeader : public PatchLoader, public testing::WithParamInterface<OutputHeaderCase>
{
};

// The configuration file has its own eight-byte header in place of the patch preamble, followed
// directly by the XML text.
TEST_P(OutputConfigurationHeader, IsCheckedInEitherByteOrder)
{
    // Serves as a marker. The document stores no name for this output, so after an accepted file
    // the name is null, while a refused file must leave it standing.
    engine.rack.GetOutput(5)->name = String("kept?");
    PatchFileStream stream;
    ASSERT_EQ(stream.Open(NativePath(dir / "outputs.cfg"), true, true, false, FILE_TYPE_ANY), FILE_OK);
    stream.WriteRaw(GetParam().header.data(), static_cast<uint32_t>(GetParam().header.size()));
    const std::string body = Declaration() + "<Outputs>\n" + Parameters() + "</Outputs>\n";
    stream.Write(body.data(), static_cast<uint32_t>(body.size()));
    // The stream must be closed before the loader opens the same path, so that the written data is
    // complete on disk.
    stream.Close();
    EXPECT_EQ(loader.LoadOutputConfiguration(NativePath(dir / "outputs.cfg")), GetParam().result);
    EXPECT_EQ(engine.rack.GetOutput(5)->name.IsNull(), GetParam().result == 1);
    EXPECT_FALSE(loader.HasSyntaxError());
}

// The length 8 is given explicitly because the headers contain zero bytes, at which a plain C
// string would end. The swapped case reverses each four-byte word on its own. The mixed case has a
// native first word and a swapped second one and is refused, so both words must follow the same
// order.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputConfigurationHeader,
    testing::Values(OutputHeaderCase{"Native", std::string("\x73\xa6\x0f\x11\x00\x10\x01\x00", 8), 1},
                    OutputHeaderCase{"Swapped", std::string("\x11\x0f\xa6\x73\x00\x01\x10\x00", 8), 1},
                    OutputHeaderCase{"OtherSecondWord", std::string("\x73\xa6\x0f\x11\x00\x10\x02\x00", 8), 0},
                    OutputHeaderCase{"MixedOrder", std::string("\x73\xa6\x0f\x11\x00\x01\x10\x00", 8), 0}),
    [](const testing::TestParamInfo<OutputHeaderCase>& info) { return info.param.name; });

TEST_F(PatchLoader, OutputConfigurationThatCannotBeOpenedAnswers0)
{
    EXPECT_EQ(loader.LoadOutputConfiguration(NativePath(dir / "none.cfg")), 0);
}
} // namespace

namespace
{
TEST_F(PatchLoader, ImpulseResponseFilesResolveAgainstThePatchFolder)
{
    // The stored path is relative and names no existing file. It is serialized and escaped in the
    // same way as a sample path before it goes into an attribute.
    String stored = NativePath("rooms/hall.wav").Serialize();
    stored.XmlEscape();
    ProgramParts parts;
    parts.sendFx = std::string("<ProgramSendFX>\n<Z2_Effect index=\"2\" version=\"0.50\">\n") +
                   V("bypass", "no") + "<VOV version=\"0.50\">\n" + V("irFile", stored.CStr()) + V("convolutionBlockSize", "4096") +
                   "</VOV>\n</Z2_Effect>\n</ProgramSendFX>\n";
    const Path file = Write(Declaration() + ProgramXml(0, "P", parts), Kind(PatchKind::INSTRUMENT));

    SampleReferenceList missing;
    // The scan covers effect files as well as zone samples: this program has no zones, and the one
    // missing entry comes from the send effect, completed with the folder of the patch.
    EXPECT_EQ(loader.ScanForMissingSamples(file, missing, true), 0);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(missing[0].path.Equals(NativePath(dir / "rooms" / "hall.wav")));

    // A missing impulse response does not discard the load. The effect record is still created in
    // send slot 2, as given by its index.
    ASSERT_EQ(loader.Load(file, PatchLoadMode::INSTRUMENT, TARGET, nullptr, false), 0);
    const EffectSlotParams* record = Target()->sendEffects[2];
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->type, EffectType::CONVOLUTION);
    // The file asks for a block size of 4096, and 1024 is what arrives in the record, so the
    // loader does not take the stored number unchanged.
    EXPECT_EQ(record->convolution.convolutionBlockSize, 1024);
}
} // namespace
