// Patch files with a malformed element, written to disk and loaded through
// the engine's entry point. A document the grammar cannot read to its end
// fails the load and leaves the target empty (the rest of the rack as it
// was), with the error shown once; a value the readers do not know, which
// later versions of the format may add, is passed over and the load goes on.

#include "tests/engine/core/EngineFixture.h"

#include "engine/model/Group.h"
#include "engine/params/InternalModulator.h"
#include "engine/patchxml/IntModElement.h"
#include "engine/patchxml/XmlPatchLoader.h"

#include "platform/user/PF_MessageBox.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"
#include "tests/engine/patchxml/PatchDocuments.h"

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace patchdoc;
using loadertest::NativePath;
using loadertest::PreambleSpec;

// A pitch LFO as the group writer writes it.
std::string PitchLfoElement()
{
    InternalModulator record;
    record.kind = ModulatorKind::LFO;
    record.targets.count = 1;
    // 0.25 is a power of two and so exact in binary, which lets the test compare the loaded
    // intensity with EXPECT_EQ rather than a tolerance.
    record.targets.entries[0] = {ModTargetId::PITCH, -1, 0.25f};
    // Checked before writing, so that a record the writer would not take shows up here and not as
    // a puzzling load result later.
    EXPECT_TRUE(IsInternalModulatorWritable(record));
    loadertest::CapturingStream out;
    WriteInternalModulator(record, out, 0, 0);
    return out.text;
}

// The text with its first `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // Only the first match is changed. A missing match is reported but does not stop the test, as
    // googletest's ASSERT macros need a void function; the text then comes back unchanged.
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// An instrument of one group holding the modulator element, on a.wav.
std::string InstrumentXml(const std::string& name, const std::string& modulator)
{
    GroupParts group;
    group.intMods = "<IntModulators>\n" + modulator + "</IntModulators>\n";
    ProgramParts parts;
    parts.groups = GroupXml("Group 1", group);
    parts.zones = ZoneXml(0, "a.wav");
    return ProgramXml(0, name, parts);
}

// One row of the table below: an edit of the well-formed modulator element and whether an
// instrument holding the edited element still loads.
struct ModulatorCase
{
    const char* name;
    std::function<std::string(const std::string&)> change;
    bool loads;
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ModulatorCase. Failures then show the case's name instead of the bytes of the struct.
void PrintTo(const ModulatorCase& c, std::ostream* os)
{
    *os << c.name;
}

// Serves both the parameterized test and the plain TEST_F below; GetParam may be called only in
// the former, since a TEST_F has no parameter.
class BrokenPatch : public enginetest::EngineFixture, public testing::WithParamInterface<ModulatorCase>
{
protected:
    BrokenPatch()
        : boxes([this](const platform::MessageBoxRequest& box) {
              alerts.push_back(box.text);
              return platform::BoxButton::OK;
          })
    {
    }

    void SetUp() override
    {
        EngineFixture::SetUp();
        // The zone names this sample without a folder and the patches are written beside it, so
        // the documents that should load find their sample.
        dir.WriteFile("a.wav", testsupport::WavInt16(1, RATE, std::vector<int16_t>(2000, 1000)));
    }

    // Puts the XML declaration before the body, writes the file into the test's folder and returns
    // its path in the form the engine takes. The kind goes into the preamble and has to suit the
    // body: INSTRUMENT for a program, MULTI for a bank.
    Path Write(const char* name, const std::string& body, PatchKind kind)
    {
        PreambleSpec spec;
        spec.kind = kind;
        loadertest::WritePatchFile(dir / name, Declaration() + body, spec);
        return NativePath(dir / name);
    }

    // Declared before the responder, whose callback appends to it: members are destroyed in
    // reverse order, so the responder goes first and cannot reach a dead vector.
    std::vector<std::string> alerts;
    platform::ScopedMessageBoxResponder boxes;
};

TEST_P(BrokenPatch, AnInstrumentLoadsWholeOrNotAtAll)
{
    const ModulatorCase& c = GetParam();
    // A bystander in slot 5, well away from program 0 where the instrument goes.
    Program* other = MakeProgram(5);
    other->name = String("Other");
    const Path file = Write("broken.zqi", InstrumentXml("Lead", c.change(PitchLfoElement())), PatchKind::INSTRUMENT);

    const int32_t result = engine->LoadPatchFile(0, file, true, false, false);
    // Looked up in the rack again, not through the pointer from before the load, so a program the
    // load had removed shows as null instead of being read after its deletion. It stands before
    // the branch because it holds for both outcomes.
    ASSERT_NE(engine->rack.GetProgram(5 * PROGRAMS_PER_SLOT), nullptr);
    EXPECT_STREQ(engine->rack.GetProgram(5 * PROGRAMS_PER_SLOT)->name.CStr(), "Other");
    if (!c.loads)
    {
        EXPECT_EQ(result, Engine::LOAD_FAILED);
        EXPECT_EQ(engine->rack.GetProgram(0), nullptr) << "a part of the instrument was left behind";
        ASSERT_EQ(alerts.size(), 1u);
        // A position of 0 means that the message begins with this text; the line number after it
        // differs between cases and is left open.
        EXPECT_EQ(alerts[0].find("ERROR parsing input file at line "), 0u) << alerts[0];
        return;
    }
    ASSERT_EQ(result, Engine::LOAD_OK);
    EXPECT_TRUE(alerts.empty());
    const Program* lead = engine->rack.GetProgram(0);
    ASSERT_NE(lead, nullptr);
    EXPECT_TRUE(lead->IsLoaded());
    EXPECT_STREQ(lead->name.CStr(), "Lead");
    ASSERT_EQ(lead->GetZoneCount(), 1);
    const InternalModulator* lfo = lead->GetGroup(0)->internalModulators[0];
    ASSERT_NE(lfo, nullptr);
    EXPECT_EQ(lfo->kind, ModulatorKind::LFO);
    ASSERT_EQ(lfo->targets.count, 1);
    EXPECT_EQ(lfo->targets.entries[0].target, ModTargetId::PITCH);
    EXPECT_EQ(lfo->targets.entries[0].intensity, 0.25f);
}

// The cases break different rules. Renaming both LFO tags keeps the XML well-formed, so only the
// grammar can refuse it, while changing the closing tag alone, or dropping one opening quote,
// breaks the XML itself.
INSTANTIATE_TEST_SUITE_P(
    Modulator, BrokenPatch,
    testing::Values(
        ModulatorCase{"AsWritten", [](const std::string& e) { return e; }, true},
        ModulatorCase{"WithAValueOfALaterVersion",
                      [](const std::string& e) {
                          // The space in the searched text ties the match to the opening tag with
                          // its attributes, so the extra value lands just before the LFO element
                          // as its sibling.
                          return Replaced(e, "<LFO ", V("laterSetting", "1") + "<LFO ");
                      },
                      true},
        ModulatorCase{"WithAKindOfChildNobodyKnows",
                      [](const std::string& e) { return Replaced(Replaced(e, "<LFO ", "<Wobble "), "</LFO>", "</Wobble>"); },
                      false},
        ModulatorCase{"ClosedAsAnotherElement",
                      [](const std::string& e) { return Replaced(e, "</Z2_IntMod>", "</Z2_ExtMod>"); }, false},
        ModulatorCase{"WithoutItsTargets",
                      [](const std::string& e) {
                          // Cuts from the opening tag through the closing tag and its newline, 11
                          // characters: with the closing tag at 200, the text resumes at 211. If
                          // either tag is absent the result is empty, as npos must not enter the
                          // arithmetic.
                          const size_t from = e.find("<Targets>");
                          const size_t to = e.find("</Targets>");
                          return from == std::string::npos || to == std::string::npos
                                     ? std::string()
                                     : e.substr(0, from) + e.substr(to + std::string("</Targets>\n").size());
                      },
                      false},
        ModulatorCase{"WithAnUnquotedValue",
                      [](const std::string& e) { return Replaced(e, "value=\"", "value="); }, false}),
    [](const testing::TestParamInfo<ModulatorCase>& info) { return std::string(info.param.name); });

// A multi whose second instrument is broken loads none of it: the rack is
// left empty, not with the instruments before the error.
TEST_F(BrokenPatch, AMultiWithABrokenInstrumentLeavesTheRackEmpty)
{
    const std::string lfo = PitchLfoElement();
    const std::string broken = Replaced(lfo, "</Z2_IntMod>", "</Z2_ExtMod>");
    // The broken instrument comes second, so the first has been read in full by the time the
    // parser meets the mismatched tag.
    const std::string containers = ContainerXml(0, "First", "multi_program", InstrumentXml("First", lfo)) +
                                   ContainerXml(1, "Second", "multi_program", InstrumentXml("Second", broken));
    // Unlike the bystander of the instrument test, this program must be gone as well: the loop
    // below expects null at every index, slot 7 included.
    MakeProgram(7);
    const Path file = Write("broken.zqm", BankXml("Set", containers), PatchKind::MULTI);
    EXPECT_EQ(engine->LoadPatchFile(-1, file, true, false, false), Engine::LOAD_FAILED);
    for (int32_t i = 0; i < GLOBAL_PROGRAM_COUNT; ++i)
        EXPECT_EQ(engine->rack.GetProgram(i), nullptr) << i;
    EXPECT_EQ(alerts.size(), 1u);

    // The same multi whole loads both instruments.
    alerts.clear();
    // Differs from the failing document only in the one closing tag, which shows that the tag, and
    // nothing else in the multi, caused the failure.
    const std::string whole = ContainerXml(0, "First", "multi_program", InstrumentXml("First", lfo)) +
                              ContainerXml(1, "Second", "multi_program", InstrumentXml("Second", lfo));
    ASSERT_EQ(engine->LoadPatchFile(-1, Write("whole.zqm", BankXml("Set", whole), PatchKind::MULTI), true, false, false),
              Engine::LOAD_OK);
    EXPECT_TRUE(alerts.empty());
    ASSERT_NE(engine->rack.GetProgram(0), nullptr);
    // Container 1 fills the second slot, whose first program has the index PROGRAMS_PER_SLOT, not
    // 1.
    ASSERT_NE(engine->rack.GetProgram(PROGRAMS_PER_SLOT), nullptr);
    EXPECT_STREQ(engine->rack.GetProgram(PROGRAMS_PER_SLOT)->name.CStr(), "Second");
}

} // namespace
