// Patch files through the engine's entry points, on real files in a temp
// folder: loading by target and file type with the result codes and their
// messages, saving in the three sample modes and loading the result back,
// the output configuration file, and the plug-in state as a memory patch.

#include "tests/engine/core/EngineFixture.h"

#include "engine/content/ContainerReader.h"
#include "engine/content/FileStream.h"
#include "engine/content/Settings.h"
#include "engine/core/BackgroundWorker.h"
#include "engine/model/Group.h"
#include "engine/model/Output.h"
#include "engine/model/Zone.h"
#include "engine/patchfiles/PatchFileStream.h"
#include "engine/patchfiles/PatchMemoryStream.h"
#include "engine/patchfiles/PatchPreamble.h"
#include "engine/script/ScriptProgram.h"

#include "platform/user/PF_MessageBox.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"
#include "tests/engine/patchxml/PatchDocuments.h"
#include "tests/support/Signal.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace
{
using namespace patchdoc;
using loadertest::NativePath;
using loadertest::PreambleSpec;
namespace fs = std::filesystem;

// Binary mode keeps header bytes and line ends as they are on disk, so results can be compared
// byte for byte. A file that cannot be opened gives an empty string, which the size checks in
// PreambleOf and the output configuration test then report.
std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The decompressed body of a patch file (behind its 170-byte preamble).
std::string BodyOf(const fs::path& file)
{
    PatchFileStream stream;
    // A non-fatal check, because googletest allows its fatal ASSERT macros only in functions
    // returning void. A failed open is reported and the helper still returns a string.
    EXPECT_EQ(stream.Open(NativePath(file), false, false, false, FILE_TYPE_ANY), FILE_OK);
    uint8_t preamble[PATCH_PREAMBLE_SIZE];
    // The raw read moves the stream past the uncompressed preamble, so the first Read below starts
    // exactly at the compressed body.
    stream.ReadRaw(preamble, PATCH_PREAMBLE_SIZE);
    std::string text;
    char buffer[4096];
    // Read answers the number of bytes it delivered and 0 at the end. Appending with that count
    // keeps the last, partly filled buffer exact and needs no terminator.
    for (uint32_t n; (n = stream.Read(buffer, sizeof(buffer))) > 0;)
        text.append(buffer, n);
    return text;
}

PatchPreamble PreambleOf(const fs::path& file)
{
    PatchPreamble preamble;
    const std::string bytes = ReadAll(file);
    // Non-fatal as in BodyOf, so the copy below must cope with a short file itself.
    EXPECT_GE(bytes.size(), PATCH_PREAMBLE_SIZE);
    // The smaller of the two sizes bounds the copy: a file of 10 bytes copies 10 and never reads
    // past the string, a full patch copies the 170 bytes of the preamble.
    std::memcpy(preamble.bytes, bytes.data(), std::min<size_t>(bytes.size(), PATCH_PREAMBLE_SIZE));
    return preamble;
}

// A user-interface service: runs tasks on a thread of their own, answers the
// missing-sample stage as told and counts what it was asked.
class TestUiService : public EngineEditorWindow
{
public:
    void LockEditor(bool on) override
    {
        // fetch_add returns the value before the change, so the step is added once more to get the
        // depth after this call: a first lock gives 0 + 1 = 1, its unlock 1 - 1 = 0.
        const int32_t depth = editorDepth.fetch_add(on ? 1 : -1) + (on ? 1 : -1);
        if (depth > deepestEditorLock.load())
            deepestEditorLock.store(depth);
    }
    // The thread is joined before returning, so the caller sees a finished task, and the progress
    // object and the captured references outlive their use on the other thread.
    void RunTask(EngineTaskFunction task, void* record) override
    {
        ++tasks;
        TaskProgress progress;
        std::thread worker([&] { task(&progress, record); });
        worker.join();
    }
    // The substitution table is only measured, never filled in. An answer that lets the load go on
    // therefore leaves the samples missing.
    int32_t ResolveMissingSamples(const Path&, std::vector<PathSubstitution>& table) override
    {
        ++resolveCalls;
        missingSeen = table.size();
        return resolveAnswer;
    }
    // What ResolveMissingSamples answers: with 0 the load goes on, with 2 it ends as
    // LOAD_CANCELLED.
    int32_t resolveAnswer = 0;
    int32_t resolveCalls = 0;
    int32_t tasks = 0;
    size_t missingSeen = 0;
    // Locks minus unlocks; 0 once each lock has been released. Atomic because the lock may be
    // taken on the background worker's thread while the test reads it from its own.
    std::atomic<int32_t> editorDepth{0};
    // Keeps the highest depth reached, so a test can tell that the editor was locked at some time
    // even after the lock has been released.
    std::atomic<int32_t> deepestEditorLock{0};
};

// Points the installation folder (and so the default folder) into the test's
// temp folder for the test's life.
class InstallFolderScope
{
public:
    // The old folder is saved in the initializer list, before the body overwrites the shared
    // setting.
    explicit InstallFolderScope(const fs::path& folder) : previous(Settings::Values().installDir)
    {
        // The setting is a plain string with a closing slash, so the slash is added here.
        Settings::Values().installDir = folder.string() + "/";
        // Created up front, so a file can be written to or saved into the default folder at once.
        fs::create_directories(folder / "default");
    }
    // The settings are shared by the whole process. Restoring them in the destructor also covers a
    // test left early by a failed ASSERT, so later tests do not look into a deleted temp folder.
    ~InstallFolderScope() { Settings::Values().installDir = previous; }

private:
    std::string previous;
};

// Answers each message box with its first button, so no load or save waits for a user, and records
// what was shown. The tests address programs by global index: program p of slot s is s *
// PROGRAMS_PER_SLOT + p.
class PatchFiles : public enginetest::EngineFixture
{
protected:
    PatchFiles()
        : boxes([this](const platform::MessageBoxRequest& box) {
              // Text and icon are pushed together, so alerts[i] and icons[i] belong to the same
              // box.
              alerts.push_back(box.text);
              icons.push_back(box.icon);
              // A box without buttons has no front element, hence the separate answer.
              return box.buttons.empty() ? platform::BoxButton::NONE : box.buttons.front();
          })
    {
    }

    void SetUp() override
    {
        // The base goes first; the sample files are then written into its temp folder.
        EngineFixture::SetUp();
        // Mono, 2000 frames of one constant value. The container test relies on the 2000 when it
        // checks the frame count of a sample loaded back.
        const std::vector<int16_t> frames(2000, 1000);
        dir.WriteFile("a.wav", testsupport::WavInt16(1, RATE, frames));
        dir.WriteFile("b.wav", testsupport::WavInt16(1, RATE, frames));
    }

    void TearDown() override
    {
        // A TestUiService is a local of the test body and is gone by the time this runs, so the
        // engine's link to it is cut before the base takes the engine down.
        engine->DetachUiService(false);
        EngineFixture::TearDown();
    }

    Path File(const char* name) { return NativePath(dir / name); }

    // An instrument of one group with a zone on each sample file.
    Program* Instrument(int32_t slot, const char* name, std::initializer_list<const char*> files)
    {
        Program* program = MakeProgram(slot);
        program->name = String(name);
        for (const char* file : files)
        {
            // Each entry of the list gets a zone of its own. Naming a file twice thus gives two
            // zones on the same file, which the mode 1 test uses to check that it is copied once.
            Sample* sample = engine->AcquireSample(File(file), 0);
            EXPECT_NE(sample, nullptr);
            AddZone(*program, sample);
        }
        return program;
    }

    // The suspend counters are back where they started.
    void ExpectResumed()
    {
        // Loads and saves suspend the engine and the slots. A counter left above 0 would mean that
        // some path returned without resuming what it had suspended.
        EXPECT_EQ(engine->suspendCount.load(), 0);
        for (int32_t s = 0; s < SLOT_COUNT; ++s)
            ASSERT_EQ(engine->rack.GetContainer(s)->bus.suspendCount, 0) << "slot " << s;
    }

    int32_t ProgramCount() const
    {
        int32_t n = 0;
        // Global indices run slot by slot, so this one range covers the programs of every slot.
        for (int32_t i = 0; i < GLOBAL_PROGRAM_COUNT; ++i)
            n += engine->rack.GetProgram(i) != nullptr ? 1 : 0;
        return n;
    }

    // Filled by the responder in order of appearance. Tests that cause several boxes clear both
    // lists between steps.
    std::vector<std::string> alerts;
    std::vector<platform::BoxIcon> icons;
    // Declared last on purpose: members are built in order of declaration and destroyed in
    // reverse, so both lists the responder writes to exist for as long as it can be called.
    platform::ScopedMessageBoxResponder boxes;
};

TEST_F(PatchFiles, TargetsChooseTheSlotAndFailuresLeaveItEmpty)
{
    Instrument(0, "Piano", {"a.wav"});
    ASSERT_EQ(engine->SavePatch(0, File("Piano.zqi"), Path(), PatchSaveOptions{}, true), 0);
    engine->ResetMulti();

    // Free slots: the lowest one, program 0.
    Instrument(0, "One", {"a.wav"});
    Instrument(1, "Two", {"a.wav"});
    // Target -1 leaves the choice of slot to the engine. Slots 0 and 1 are taken, so the
    // instrument lands in slot 2, at global index 2 * PROGRAMS_PER_SLOT.
    ASSERT_EQ(engine->LoadPatchFile(-1, File("Piano.zqi"), true, false, false), Engine::LOAD_OK);
    ASSERT_NE(engine->rack.GetProgram(2 * PROGRAMS_PER_SLOT), nullptr);
    EXPECT_STREQ(engine->rack.GetProgram(2 * PROGRAMS_PER_SLOT)->name.CStr(), "Piano");
    ExpectResumed();

    // Every slot used: 4 and nothing changes.
    for (int32_t s = 3; s < SLOT_COUNT; ++s)
        MakeProgram(s);
    // Taken once all slots hold a program, so the refused load can be shown to have neither added
    // nor removed one.
    const int32_t before = ProgramCount();
    // A marker: preparing a slot for a load sets its send levels back to 0. While the 0.5
    // survives, slot 5 has not been touched; the wrong-type load further down clears it.
    engine->rack.auxSendLevels[5][0] = 0.5f;
    EXPECT_EQ(engine->LoadPatchFile(-1, File("Piano.zqi"), true, false, false), Engine::LOAD_NO_SLOT);
    EXPECT_EQ(ProgramCount(), before);
    EXPECT_EQ(engine->rack.auxSendLevels[5][0], 0.5f) << "nothing was prepared";
    ExpectResumed();

    // A file that is no patch type: the message, 9, the target's program gone.
    dir.WriteFile("x.wav", "RIFF");
    // The loop above put a program into slot 5, so the null found there afterwards shows that it
    // was removed.
    EXPECT_EQ(engine->LoadPatchFile(5 * PROGRAMS_PER_SLOT, File("x.wav"), true, false, false),
              Engine::LOAD_WRONG_TYPE);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "filetype not recognized");
    EXPECT_EQ(icons[0], platform::BoxIcon::ERROR);
    EXPECT_EQ(engine->rack.GetProgram(5 * PROGRAMS_PER_SLOT), nullptr);
    EXPECT_EQ(engine->rack.auxSendLevels[5][0], 0.0f) << "the slot was prepared before the file was examined";
    ExpectResumed();

    // Targets and paths that name nothing loadable.
    EXPECT_EQ(engine->LoadPatchFile(7 * PROGRAMS_PER_SLOT, Path(), true, false, false), Engine::LOAD_FAILED);
    // An empty path is turned down before the slot is prepared, whereas the absent file below is
    // noticed only after the slot's program has been unloaded.
    EXPECT_NE(engine->rack.GetProgram(7 * PROGRAMS_PER_SLOT), nullptr) << "an empty path touches nothing";
    EXPECT_EQ(engine->LoadPatchFile(7 * PROGRAMS_PER_SLOT, File("absent.zqi"), true, false, false),
              Engine::LOAD_FAILED);
    EXPECT_EQ(engine->rack.GetProgram(7 * PROGRAMS_PER_SLOT), nullptr);
    // This name answers LOAD_FAILED, not the LOAD_WRONG_TYPE that x.wav gets, so the two cases
    // must be kept apart.
    dir.WriteFile("kit.KiT", "anything");
    EXPECT_EQ(engine->LoadPatchFile(8 * PROGRAMS_PER_SLOT, File("kit.KiT"), true, false, false), Engine::LOAD_FAILED);
    ExpectResumed();
}

TEST_F(PatchFiles, ABankAtAProgramIndexOtherThan0IsRefusedAndTheSlotUnloaded)
{
    // A bank with programs at indices 0 and 3, leaving a gap between them.
    loadertest::WritePatchFile(dir / "set.zqb",
                               Declaration() + ContainerXml(0, "Set", "multi_program",
                                                            SimpleProgram(0, "P0", {"a.wav"}) +
                                                                SimpleProgram(3, "P3", {"b.wav"})),
                               PreambleSpec{PatchKind::BANK});
    Instrument(4, "Old", {"a.wav"});
    // Names program 5 of slot 4. A bank fills a whole slot, so only the slot's program 0 is
    // accepted as its target.
    EXPECT_EQ(engine->LoadPatchFile(4 * PROGRAMS_PER_SLOT + 5, File("set.zqb"), true, false, false),
              Engine::LOAD_WRONG_TYPE);
    // The old instrument sat at program 0, not at the 5 that was asked for: the refusal empties
    // the entire slot.
    EXPECT_FALSE(engine->rack.GetContainer(4)->IsUsed());
    // The result code is the same as for an unknown file type, but here no box is shown.
    EXPECT_TRUE(alerts.empty());

    ASSERT_EQ(engine->LoadPatchFile(4 * PROGRAMS_PER_SLOT, File("set.zqb"), true, false, true), Engine::LOAD_OK);
    const Container& slot = *engine->rack.GetContainer(4);
    // Counts the programs present, not the highest index in use, so indices 0 and 3 give 2.
    EXPECT_EQ(slot.GetProgramCount(), 2);
    EXPECT_STREQ(slot.name.CStr(), "set") << "remembering the location names the bank after its file";
    // GetFolder drops the last part of the path. The name x only fills that place, and no such
    // file has to exist.
    EXPECT_TRUE(slot.folder.Equals(NativePath(dir / "x").GetFolder()));
    ExpectResumed();
}

// The loader's answers, each with its message (or none); every failure
// leaves the target empty.
TEST_F(PatchFiles, LoaderAnswersBecomeResultsWithTheirMessages)
{
    struct Case
    {
        const char* what;
        PreambleSpec spec;
        int32_t result;
        // Null when the answer must come without a message box.
        const char* message;
    };
    PreambleSpec newer;
    // Each spec changes a single field and leaves the others at their defaults, so its load can
    // fail for one reason only. This value lies far above the 0x02000909 that the engine's own
    // saves carry as writer version.
    newer.requiredVersion = 0x7f000000;
    PreambleSpec early;
    early.formatVersion = 0x01000000;
    PreambleSpec multiKind;
    // A multi's preamble in a file named .zqi: the kind stored inside contradicts the one the
    // extension announces.
    multiKind.kind = PatchKind::MULTI;
    const Case cases[] = {
        {"loaded", PreambleSpec{}, 0, nullptr},
        {"newer program", newer, 5,
         "This patch was generated by a newer version of Zamper.\nPlease upgrade your copy to load the patch"},
        {"early version", early, 6,
         "This patch was generated by an unsupported alpha version of Zamper\nand is not readable anymore"},
        {"wrong kind", multiKind, 9, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both lists belong to the fixture and would carry the boxes of one case into the next.
        alerts.clear();
        icons.clear();
        loadertest::WritePatchFile(dir / "i.zqi", Declaration() + SimpleProgram(0, "P", {"a.wav"}), c.spec);
        // Puts a program into the slot again for each case. Without it, an empty slot after a
        // failure would prove nothing, as the case before may have emptied it.
        Instrument(3, "Old", {"b.wav"});
        EXPECT_EQ(engine->LoadPatchFile(3 * PROGRAMS_PER_SLOT, File("i.zqi"), true, false, false), c.result);
        if (c.message != nullptr)
        {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0], c.message);
            // These answers come with the information icon, while an unknown file type shows the
            // error icon.
            EXPECT_EQ(icons[0], platform::BoxIcon::INFORMATION);
        }
        else
            EXPECT_TRUE(alerts.empty());
        const Program* program = engine->rack.GetProgram(3 * PROGRAMS_PER_SLOT);
        if (c.result == 0)
        {
            ASSERT_NE(program, nullptr);
            // The name P, not Old, shows that the file replaced the instrument put there just
            // before.
            EXPECT_STREQ(program->name.CStr(), "P");
        }
        else
            EXPECT_EQ(program, nullptr);
        ExpectResumed();
    }
}

TEST_F(PatchFiles, MissingSamplesGoToTheUiServiceAndCancellingLeavesTheTargetEmpty)
{
    // gone.wav is never written, so one of the two samples cannot be found.
    loadertest::WritePatchFile(dir / "i.zqi", Declaration() + SimpleProgram(0, "P", {"a.wav", "gone.wav"}));
    loadertest::WritePatchFile(dir / "ok.zqi", Declaration() + SimpleProgram(0, "Q", {"a.wav"}));

    // Interactive without a service: the missing sample stops the load.
    Instrument(2, "Old", {"b.wav"});
    // The false in third place makes the load interactive. The other tests pass true and are not
    // stopped by questions about samples.
    EXPECT_EQ(engine->LoadPatchFile(2 * PROGRAMS_PER_SLOT, File("i.zqi"), false, false, false),
              Engine::LOAD_CANCELLED);
    EXPECT_EQ(engine->rack.GetProgram(2 * PROGRAMS_PER_SLOT), nullptr);

    TestUiService service;
    engine->AttachUiService(&service);
    // Answer 2 cancels at the missing-sample stage. That comes before the loading task, so the
    // service's task count stays at 0.
    service.resolveAnswer = 2;
    EXPECT_EQ(engine->LoadPatchFile(2 * PROGRAMS_PER_SLOT, File("i.zqi"), false, false, false),
              Engine::LOAD_CANCELLED);
    EXPECT_EQ(service.resolveCalls, 1);
    EXPECT_EQ(service.missingSeen, 1u);
    EXPECT_EQ(service.tasks, 0);

    // Going on loads in the service's task, on its thread.
    service.resolveAnswer = 0;
    EXPECT_EQ(engine->LoadPatchFile(2 * PROGRAMS_PER_SLOT, File("i.zqi"), false, false, false), Engine::LOAD_OK);
    EXPECT_EQ(service.tasks, 1);
    ASSERT_NE(engine->rack.GetProgram(2 * PROGRAMS_PER_SLOT), nullptr);
    // The instrument lists two samples. The zone on gone.wav is dropped and the one on a.wav
    // stays, which leaves 1.
    EXPECT_EQ(engine->rack.GetProgram(2 * PROGRAMS_PER_SLOT)->GetZoneCount(), 1);

    // Nothing missing: the service is not asked.
    EXPECT_EQ(engine->LoadPatchFile(2 * PROGRAMS_PER_SLOT, File("ok.zqi"), false, false, false), Engine::LOAD_OK);
    // Still the two calls from before: one that cancelled and one that went on.
    EXPECT_EQ(service.resolveCalls, 2);
    ExpectResumed();
}

TEST_F(PatchFiles, NamesComeFromTheFileWhenEmptyOrRemembered)
{
    // An empty name in the file is filled from the file name without its extension; a name of its
    // own, as in Named.zqi, is kept.
    loadertest::WritePatchFile(dir / "Strings.zqi", Declaration() + SimpleProgram(0, "", {"a.wav"}));
    loadertest::WritePatchFile(dir / "Named.zqi", Declaration() + SimpleProgram(0, "Own", {"a.wav"}));
    loadertest::WritePatchFile(dir / "Song.zqm",
                               Declaration() + BankXml("", ContainerXml(0, "", "single_program",
                                                                         SimpleProgram(0, "X", {"a.wav"}))),
                               PreambleSpec{PatchKind::MULTI});
    ASSERT_EQ(engine->LoadPatchFile(0, File("Strings.zqi"), true, false, false), 0);
    EXPECT_STREQ(engine->rack.GetProgram(0)->name.CStr(), "Strings");
    ASSERT_EQ(engine->LoadPatchFile(0, File("Named.zqi"), true, false, false), 0);
    EXPECT_STREQ(engine->rack.GetProgram(0)->name.CStr(), "Own");
    // The last argument remembers the location, and then the file name wins even over a name
    // stored in the patch: Own becomes Named.
    ASSERT_EQ(engine->LoadPatchFile(0, File("Named.zqi"), true, false, true), 0);
    EXPECT_STREQ(engine->rack.GetProgram(0)->name.CStr(), "Named");

    // For a multi, -1 stands for the whole rack, not for the lowest free slot; the slots come from
    // the container numbers in the file.
    ASSERT_EQ(engine->LoadPatchFile(-1, File("Song.zqm"), true, false, false), 0);
    EXPECT_STREQ(engine->rack.name.CStr(), "Song");
    EXPECT_NE(engine->rack.GetProgram(0), nullptr);
    ExpectResumed();
}

// A multi saved in mode 0 stores its sample paths relative to the patch's
// folder and loads back to the same multi.
TEST_F(PatchFiles, MultiSavedInMode0LoadsBackEqual)
{
    Program* piano = Instrument(0, "Piano", {"a.wav", "b.wav"});
    piano->volume = 0.25f;
    // Slot 9 leaves a gap after slot 0, so the reload must restore slot numbers and not just the
    // order of the programs.
    Instrument(9, "Organ", {"b.wav"});
    engine->rack.name = String("Evening");
    fs::create_directories(dir / "patches");
    const Path target = NativePath(dir / "patches" / "Evening.zqm");
    // The first argument picks what is saved: -1 the whole multi, a slot number only that slot.
    ASSERT_EQ(engine->SavePatch(-1, target, Path(), PatchSaveOptions{}, true), 0);

    const PatchPreamble preamble = PreambleOf(dir / "patches" / "Evening.zqm");
    EXPECT_EQ(preamble.Get32(PatchPreamble::FIRST_MAGIC), PREAMBLE_MAGIC_MULTI);
    EXPECT_EQ(preamble.GetKind(), PatchKind::MULTI);
    EXPECT_EQ(preamble.Get32(PatchPreamble::WRITER_VERSION), 0x02000909u);
    EXPECT_EQ(preamble.Get32(PatchPreamble::CONTAINER_FLAG), 0u);
    EXPECT_EQ(preamble.Get16(PatchPreamble::PROGRAM_COUNT), 2);
    // Two zones in Piano and one in Organ. Zones are counted per use, so b.wav, used by both,
    // counts twice.
    EXPECT_EQ(preamble.Get16(PatchPreamble::ZONE_COUNT), 3);
    const std::string body = BodyOf(dir / "patches" / "Evening.zqm");
    // The preamble's line count is the number of newline characters in the decompressed body.
    EXPECT_EQ(preamble.Get16(PatchPreamble::LINE_COUNT), std::count(body.begin(), body.end(), '\n'));
    EXPECT_EQ(body.find(dir.Path().string()), std::string::npos) << "no absolute sample path";
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "patches"))
        EXPECT_EQ(entry.path().filename(), "Evening.zqm") << "nothing else is left beside it";

    engine->ResetMulti();
    ASSERT_EQ(engine->LoadPatchFile(-1, target, true, false, false), 0);
    EXPECT_STREQ(engine->rack.name.CStr(), "Evening");
    const Program* back = engine->rack.GetProgram(0);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->name.CStr(), "Piano");
    // 0.25 is exact in binary, so the value can be compared for equality after its trip through
    // the text.
    EXPECT_EQ(back->volume, 0.25f);
    ASSERT_EQ(back->GetZoneCount(), 2);
    // The path stored in the file starts from the patches folder and has to resolve to the sample
    // one level above it.
    EXPECT_TRUE(back->GetZone(1)->sample->path.Equals(File("b.wav")));
    ASSERT_NE(engine->rack.GetProgram(9 * PROGRAMS_PER_SLOT), nullptr);
    EXPECT_STREQ(engine->rack.GetProgram(9 * PROGRAMS_PER_SLOT)->name.CStr(), "Organ");
    ExpectResumed();
}

// A loaded multi's outputs reach the host: its notes sound as before the
// save, at the same level.
TEST_F(PatchFiles, ALoadedMultiSoundsOnItsOutputs)
{
    AddZone(*MakeProgram(0), MakeSample(40000, 0.5f));
    const Path target = File("Heard.zqm");
    ASSERT_EQ(engine->SavePatch(-1, target, Path(), PatchSaveOptions{}, true), 0);
    ASSERT_EQ(engine->LoadPatchFile(-1, target, true, false, true), 0);
    // The output collected so far is dropped, so that position 512 below is the start of the
    // second block after the load.
    left.clear();
    // Status 0x90 is a note-on on the first MIDI channel, here key 60 with velocity 100 at the
    // start of the block.
    Block(512, {{0, 0x90, 60, 100}});
    Block(512);
    EXPECT_EQ(ActiveVoices(), 1);
    // Only the second block is measured, leaving out the one in which the note starts. The peak
    // has to match the sample's own level of 0.5.
    EXPECT_NEAR(testsupport::Peak(std::span<const float>(left).subspan(512)), 0.5f, 0.01f);
}

// A multi's own scripts come back compiled from its file: their init
// callbacks run, declare their controls and take their saved values.
TEST_F(PatchFiles, ALoadedMultiCompilesItsScriptsAndRunsTheirInit)
{
    Instrument(0, "Piano", {"a.wav"});
    ScriptSource& source = engine->rack.multiScripts[1];
    source.sourceText = String("on init\ndeclare ui_knob $Level(0, 100, 1)\nmake_persistent($Level)\n"
                               "$Level := 20\nend on\n");
    source.description = String("Levels");
    // Marks the source as changed, so that RebuildMultiScripts compiles it.
    source.rebuildPending = 1;
    engine->RebuildMultiScripts();
    // 64 differs from the 20 that the init callback assigns. Finding 64 after the load therefore
    // shows that the saved value was applied after init had run.
    engine->SetScriptUiControl(-1, 1, 1, 0, 64, 0);
    const Path target = File("Scripted.zqm");
    ASSERT_EQ(engine->SavePatch(-1, target, Path(), PatchSaveOptions{}, true), 0);

    engine->ResetMulti();
    // The reset removed the control, so the one counted after the load can only come from the
    // file.
    EXPECT_EQ(engine->GetScriptUiControlCount(-1, 1, 1), 0);
    ASSERT_EQ(engine->LoadPatchFile(-1, target, true, false, false), 0);
    const ScriptProgram* script = engine->rack.multiScriptPrograms[1];
    ASSERT_NE(script, nullptr);
    // A script that fails to compile would leave its message here; an empty text and existing
    // callbacks together show success.
    EXPECT_STREQ(script->errorText.CStr(), "");
    EXPECT_NE(script->callbacks, nullptr);
    EXPECT_STREQ(engine->rack.multiScripts[1].description.CStr(), "Levels");
    ASSERT_EQ(engine->GetScriptUiControlCount(-1, 1, 1), 1);
    EXPECT_EQ(engine->GetScriptUiValue(-1, 1, 1, 0, 1, 0), 64);
    ExpectResumed();
}

// Loop positions are stored in the sample file's frames; the live zone,
// which the audio thread reads, never changes for a save.
TEST_F(PatchFiles, Mode0ScalesLoopsInTheFileOnly)
{
    Program* program = Instrument(0, "Loop", {"a.wav"});
    Zone& zone = *program->GetZone(0);
    zone.loops[0].mode = 3;
    zone.loops[0].loopStart = 100;
    zone.loops[0].loopLength = 300;
    // With a factor of 2 the file must hold 100 * 2 = 200 as loop start and 300 * 2 = 600 as loop
    // length.
    zone.sample->loopScaleFactor = 2.0;
    ASSERT_EQ(engine->SavePatch(0, File("Loop.zqi"), Path(), PatchSaveOptions{}, true), 0);
    EXPECT_EQ(zone.loops[0].loopStart, 100);
    EXPECT_EQ(zone.loops[0].loopLength, 300);
    const std::string body = BodyOf(dir / "Loop.zqi");
    EXPECT_NE(body.find("\"loopStart\" value=\"200\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"loopLength\" value=\"600\""), std::string::npos);
}

TEST_F(PatchFiles, Mode1CopiesEachDistinctSampleOnceBesideThePatch)
{
    // Three zones on two distinct files: the copy folder must hold two files, while the patch
    // keeps all three zones.
    Instrument(0, "Piano", {"a.wav", "a.wav", "b.wav"});
    PatchSaveOptions options;
    options.mode = 1;
    fs::create_directories(dir / "out");
    ASSERT_EQ(engine->SavePatch(0, NativePath(dir / "out" / "Piano.zqi"), Path(), options, true), 0);
    std::vector<std::string> copies;
    // The folder takes its name from the patch file, Piano.zqi giving "Piano Samples" next to it.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "out" / "Piano Samples"))
        copies.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order, so they are sorted before
    // comparing.
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<std::string>{"a.wav", "b.wav"}));
    const Program& live = *engine->rack.GetProgram(0);
    EXPECT_TRUE(live.GetZone(0)->sample->path.Equals(File("a.wav"))) << "the samples keep their own files";
    // The path of a copy matters only while the patch is being written. Left set, it would linger
    // in the live sample after the save.
    EXPECT_TRUE(live.GetZone(0)->sample->savePath.IsEmpty());

    // The patch leads to the copies.
    fs::remove(dir / "a.wav");
    fs::remove(dir / "b.wav");
    engine->ResetMulti();
    ASSERT_EQ(engine->LoadPatchFile(0, NativePath(dir / "out" / "Piano.zqi"), true, false, false), 0);
    const Program& back = *engine->rack.GetProgram(0);
    ASSERT_EQ(back.GetZoneCount(), 3);
    // Zone 2 is the one on b.wav; zones 0 and 1 share a.wav.
    EXPECT_TRUE(back.GetZone(2)->sample->path.Equals(NativePath(dir / "out" / "Piano Samples" / "b.wav")));
}

// The impulse responses of convolution effects (a program's insert, an
// output's effect) are copied beside the samples, and the patch leads to the
// copies; the live effects keep their own files.
TEST_F(PatchFiles, Mode1CollectsImpulseResponsesBesideTheSamples)
{
    dir.WriteFile("hall.wav", testsupport::WavInt16(1, RATE, std::vector<int16_t>(500, 3000)));
    dir.WriteFile("room.wav", testsupport::WavInt16(1, RATE, std::vector<int16_t>(300, 2000)));
    Program* program = Instrument(0, "Piano", {"a.wav"});
    EffectSlotParams* insert = program->EnsureInsertEffect(0);
    insert->type = EffectType::CONVOLUTION;
    insert->convolution.irFile = File("hall.wav");
    // This effect belongs to output 0 and not to the saved slot, yet its impulse response is
    // collected as well.
    EffectSlotParams& outputEffect = engine->rack.GetOutput(0)->effects[1];
    outputEffect.type = EffectType::CONVOLUTION;
    outputEffect.convolution.irFile = File("room.wav");

    PatchSaveOptions options;
    options.mode = 1;
    fs::create_directories(dir / "out");
    ASSERT_EQ(engine->SavePatch(0, NativePath(dir / "out" / "Piano.zqi"), Path(), options, true), 0);
    const fs::path irFolder = dir / "out" / "Piano Samples" / "IR Samples";
    std::vector<std::string> copies;
    for (const fs::directory_entry& entry : fs::directory_iterator(irFolder))
        copies.push_back(entry.path().filename().string());
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<std::string>{"hall.wav", "room.wav"}));
    // The live effect still names its original file, and its save path is empty again, just as for
    // the samples in mode 1.
    EXPECT_TRUE(insert->convolution.irFile.Equals(File("hall.wav")));
    EXPECT_TRUE(insert->convolution.irSavePath.IsEmpty());
    EXPECT_TRUE(outputEffect.convolution.irSavePath.IsEmpty());
    const std::string body = BodyOf(dir / "out" / "Piano.zqi");
    EXPECT_NE(body.find("Piano Samplesd010IR Samples"), std::string::npos) << "relative to the patch";
    EXPECT_EQ(body.find(dir.Path().string()), std::string::npos) << "no absolute path";

    // The original is removed, so the effect loaded back cannot be using it.
    fs::remove(dir / "hall.wav");
    engine->ResetMulti();
    ASSERT_EQ(engine->LoadPatchFile(0, NativePath(dir / "out" / "Piano.zqi"), true, false, false), 0);
    // Fetched anew, as the reset and the load have replaced the program that insert belonged to.
    const EffectSlotParams* back = engine->rack.GetProgram(0)->GetInsertEffect(0);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->type, EffectType::CONVOLUTION);
    EXPECT_TRUE(back->convolution.irFile.Equals(NativePath(irFolder / "hall.wav")));
}

// A save closes the files samples stream from; the voices playing then fade
// out first, and the engine runs again afterwards.
TEST_F(PatchFiles, ASaveFadesThePlayingVoicesBeforeItClosesTheStreamFiles)
{
    Program* program = MakeProgram(0);
    program->name = String("Long");
    // 400000 frames against a block of 64: the voice cannot have reached the end of its sample, so
    // the save must be what ended it.
    AddZone(*program, MakeSample(400000));
    Block(64, {{0, 0x90, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 1);
    ASSERT_EQ(engine->SavePatch(0, File("Long.zqi"), Path(), PatchSaveOptions{}, true), 0);
    EXPECT_EQ(ActiveVoices(), 0);
    ExpectResumed();
    Block(64, {{0, 0x90, 62, 100}});
    EXPECT_EQ(ActiveVoices(), 1) << "the engine plays again after the save";
}

// The background worker's patch-load job, posted by a multi script, loads
// the file into the slot it names, under the editor lock.
TEST_F(PatchFiles, APatchLoadJobFromAScriptLoadsTheFileIntoItsSlot)
{
    Instrument(0, "Piano", {"a.wav", "b.wav"});
    ASSERT_EQ(engine->SavePatch(0, File("Piano.zqi"), Path(), PatchSaveOptions{}, true), 0);
    engine->ResetMulti();

    // The script only posts a job; the running worker is what carries it out.
    EngineWorker::Start();
    ASSERT_TRUE(EngineWorker::IsRunning());
    // Stops the worker on each way out of the test, including the early return of a failed ASSERT.
    struct Stop
    {
        ~Stop() { EngineWorker::Stop(); }
    } stop;
    TestUiService service;
    engine->AttachUiService(&service);
    ScriptSource& source = engine->rack.multiScripts[0];
    // The load call sits in the midi_in callback, so nothing happens until a note arrives. The 3
    // is the slot to load into.
    source.sourceText =
        String(("on midi_in\n_load_patch(\"" + (dir.Path() / "Piano.zqi").string() + "\", 3)\nend on\n").c_str());
    source.rebuildPending = 1;
    engine->RebuildMultiScripts();
    ASSERT_STREQ(engine->rack.multiScriptPrograms[0]->errorText.CStr(), "");

    // Processing this note runs the callback, which posts the job.
    Block(64, {{0, 0x90, 60, 100}});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The job finishes on another thread, so the test polls the counter. The limit of 20 seconds
    // turns a stuck job into a failure instead of a hang.
    while (engine->pendingJobCount.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(engine->pendingJobCount.load(), 0);
    const Program* loaded = engine->rack.GetProgram(3 * PROGRAMS_PER_SLOT);
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->name.CStr(), "Piano");
    EXPECT_EQ(loaded->GetZoneCount(), 2);
    // Back at 0, every lock has been released; the deepest value of at least 1 shows that one was
    // taken.
    EXPECT_EQ(service.editorDepth.load(), 0);
    EXPECT_GE(service.deepestEditorLock.load(), 1);
    ExpectResumed();
}

TEST_F(PatchFiles, Mode2LeavesOneContainerFileThatLoadsBack)
{
    Instrument(0, "Piano", {"a.wav", "b.wav"});
    PatchSaveOptions options;
    options.mode = 2;
    fs::create_directories(dir / "out");
    // A file that has nothing to do with the save. Clearing away the working files must not take
    // it along.
    dir.WriteFile("out/keep.txt", "not ours");
    ASSERT_EQ(engine->SavePatch(0, NativePath(dir / "out" / "Piano.zqi"), Path(), options, true), 0);
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "out"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Uppercase letters sort before lowercase ones in a byte comparison, so Piano.zqi comes first.
    EXPECT_EQ(names, (std::vector<std::string>{"Piano.zqi", "keep.txt"}));
    EXPECT_EQ(PreambleOf(dir / "out" / "Piano.zqi").Get32(PatchPreamble::CONTAINER_FLAG), 1u);
    EXPECT_TRUE(PatchPreamble::HasContainer(NativePath(dir / "out" / "Piano.zqi")));

    // The samples are inside: the originals can go.
    fs::remove(dir / "a.wav");
    fs::remove(dir / "b.wav");
    engine->ResetMulti();
    // Saved from slot 0 and loaded into slot 3: an instrument file is not tied to the slot it came
    // from.
    ASSERT_EQ(engine->LoadPatchFile(3 * PROGRAMS_PER_SLOT, NativePath(dir / "out" / "Piano.zqi"), true, false, false),
              0);
    const Program& back = *engine->rack.GetProgram(3 * PROGRAMS_PER_SLOT);
    ASSERT_EQ(back.GetZoneCount(), 2);
    // The path kind shows that the sample is read from inside the patch file, not from a file on
    // disk.
    EXPECT_EQ(back.GetZone(0)->sample->path.GetKind(), PathKind::InMonolith);
    EXPECT_EQ(back.GetZone(0)->sample->frameCount, 2000);
}

// A save that cannot write its patch answers -1 and leaves the old file.
TEST_F(PatchFiles, AFailedSaveKeepsTheOldFile)
{
    Instrument(0, "Piano", {"a.wav"});
    dir.WriteFile("Piano.zqi", "the old patch");
    // A folder already holding this name blocks the temporary file. As the patch is written there
    // first, the old file is still whole when the save gives up.
    fs::create_directories(dir / "~tmp__Piano.zqi"); // the temporary file cannot be created
    EXPECT_EQ(engine->SavePatch(0, File("Piano.zqi"), Path(), PatchSaveOptions{}, true), -1);
    EXPECT_EQ(ReadAll(dir / "Piano.zqi"), "the old patch");
    // The save does not create the folder of its target; a missing one is a failure too.
    EXPECT_EQ(engine->SavePatch(0, NativePath(dir / "nowhere" / "Piano.zqi"), Path(), PatchSaveOptions{}, true), -1);
}

TEST_F(PatchFiles, PreambleOfBankAndInstrumentSaves)
{
    loadertest::WritePatchFile(dir / "set.zqb",
                               Declaration() + ContainerXml(0, "Set", "multi_program",
                                                            SimpleProgram(0, "P0", {"a.wav"}) +
                                                                SimpleProgram(3, "P3", {"a.wav", "b.wav"})),
                               PreambleSpec{PatchKind::BANK});
    ASSERT_EQ(engine->LoadPatchFile(PROGRAMS_PER_SLOT, File("set.zqb"), true, false, false), 0);
    // Program 3 of the bank keeps its index inside slot 1, which gives PROGRAMS_PER_SLOT + 3.
    Program* p3 = engine->rack.GetProgram(PROGRAMS_PER_SLOT + 3);
    ASSERT_NE(p3, nullptr);
    p3->instrumentAuthor = String("Somebody Long");
    p3->catIconIdx = 7;
    // Wider than the single byte the preamble has for it: of 0x1234 only the low byte 0x34 arrives
    // there.
    p3->instrumentCat2 = 0x1234;

    ASSERT_EQ(engine->SavePatch(1, File("bank.zqb"), Path(), PatchSaveOptions{}, true), 0);
    const PatchPreamble bank = PreambleOf(dir / "bank.zqb");
    EXPECT_EQ(bank.GetKind(), PatchKind::BANK);
    EXPECT_EQ(bank.Get16(PatchPreamble::PROGRAM_COUNT), 2);
    // One zone in P0 and two in P3.
    EXPECT_EQ(bank.Get16(PatchPreamble::ZONE_COUNT), 3);
    // Saving renames the live slot after the file, so Set has become bank.
    EXPECT_STREQ(engine->rack.GetContainer(1)->name.CStr(), "bank");

    PatchSaveOptions one;
    // Picks one program of the slot by its index there, and the result is an instrument file
    // instead of a bank.
    one.program = 3;
    ASSERT_EQ(engine->SavePatch(1, File("three.zqi"), Path(), one, true), 0);
    const PatchPreamble single = PreambleOf(dir / "three.zqi");
    EXPECT_EQ(single.GetKind(), PatchKind::INSTRUMENT);
    EXPECT_EQ(single.Get16(PatchPreamble::PROGRAM_COUNT), 1);
    EXPECT_EQ(single.Get16(PatchPreamble::ZONE_COUNT), 2);
    EXPECT_EQ(single.Get32(PatchPreamble::CATEGORY_ICON), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(single.bytes + PatchPreamble::AUTHOR), 9),
              std::string("Somebody") + '\0') << "cut to 8 without a terminator";
    EXPECT_EQ(single.bytes[PatchPreamble::CATEGORY_2], 0x34);
    // The live program takes the file's name here, as the slot did with the bank.
    EXPECT_STREQ(p3->name.CStr(), "three");
}

TEST_F(PatchFiles, OutputConfigurationIsWrittenWhenMissingAndReadWithoutEffects)
{
    InstallFolderScope install(dir.Path() / "install");
    const fs::path file = dir.Path() / "install" / "default" / "outputs_vst.cfg";
    engine->outputConfigName = String("outputs_vst.cfg");
    engine->ResetOutputsToDefault();
    // No file exists yet, so this call writes one from the default outputs set just before.
    engine->LoadOutputConfiguration();

    struct Expected
    {
        const char* name;
        int16_t channels;
    };
    const Expected expected[] = {{"st. 1", 2}, {"st. 2", 2}, {"surr. 5.1", 6}, {"aux 1", 2},
                                 {"aux 2", 2}, {"aux 3", 2}, {"aux 4", 2}};
    for (int32_t o = 0; o < 7; ++o)
    {
        EXPECT_STREQ(engine->rack.GetOutput(o)->name.CStr(), expected[o].name);
        EXPECT_EQ(engine->rack.GetOutput(o)->channelCount, expected[o].channels);
    }
    // The defaults fill outputs 0 to 6, and the next one must be unused.
    EXPECT_FALSE(engine->rack.GetOutput(7)->IsUsed());
    const std::string bytes = ReadAll(file);
    ASSERT_GE(bytes.size(), 8u);
    // The length is given because the literal contains zero bytes; without it the string would end
    // after its first 4 bytes.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x73\xa6\x0f\x11\x00\x10\x01\x00", 8));

    // Read back: the outputs as written, every effect slot empty.
    engine->rack.GetOutput(1)->name = String("changed");
    // An effect set in memory only. The load has to clear it, which the loop below checks on every
    // output.
    engine->rack.GetOutput(0)->effects[2].type = EffectType::CONVOLUTION;
    engine->LoadOutputConfiguration();
    EXPECT_STREQ(engine->rack.GetOutput(1)->name.CStr(), "st. 2");
    for (int32_t o = 0; o < OUTPUT_COUNT; ++o)
        for (const EffectSlotParams& record : engine->rack.GetOutput(o)->effects)
            ASSERT_EQ(record.type, EffectType::NONE);

    // A wrong second header word: the file is written again from the outputs.
    std::string wrong = bytes;
    // Byte 4 is the first of the second header word; the first word in bytes 0 to 3 stays valid.
    wrong[4] = 0x01;
    { std::ofstream(file, std::ios::binary) << wrong; }
    // The name is still there after the load, so the rejected file's contents did not reach the
    // outputs.
    engine->rack.GetOutput(1)->name = String("current");
    engine->LoadOutputConfiguration();
    EXPECT_STREQ(engine->rack.GetOutput(1)->name.CStr(), "current");
    EXPECT_EQ(ReadAll(file).substr(0, 8), bytes.substr(0, 8));
    // This time the header is right again, and the load takes the file just rewritten.
    engine->LoadOutputConfiguration();
    EXPECT_STREQ(engine->rack.GetOutput(1)->name.CStr(), "current");
}

TEST_F(PatchFiles, DefaultMultiComesFromTheDefaultFolderOrTheBuiltInTone)
{
    InstallFolderScope install(dir.Path() / "install");
    // The default folder is still empty, so there is no multi to load from it.
    engine->LoadDefaultMulti();
    EXPECT_TRUE(engine->rack.GetContainer(0)->IsUsed()) << "an empty rack gets the built-in instrument";

    engine->ResetMulti();
    // Slot 6, because the built-in instrument goes into slot 0: the two sources can then be told
    // apart by the slot they fill.
    Instrument(6, "Default", {"a.wav"});
    ASSERT_EQ(engine->SavePatch(-1, NativePath(dir.Path() / "install" / "default" / "zamper_def.zqm"), Path(),
                                PatchSaveOptions{}, true),
              0);
    engine->ResetMulti();
    engine->LoadDefaultMulti();
    ASSERT_NE(engine->rack.GetProgram(6 * PROGRAMS_PER_SLOT), nullptr);
    EXPECT_STREQ(engine->rack.GetProgram(6 * PROGRAMS_PER_SLOT)->name.CStr(), "Default");
    // With the default multi loaded, the built-in instrument must not be added to it.
    EXPECT_FALSE(engine->rack.GetContainer(0)->IsUsed());
}

TEST_F(PatchFiles, StateIsAMemoryPatchThatRestoresTheMulti)
{
    Program* piano = Instrument(2, "Piano", {"a.wav"});
    piano->volume = 0.5f;
    engine->rack.name = String("State");
    const uint8_t* data = nullptr;
    // The engine points data at the chunk and answers its size; the test never frees it.
    const int32_t size = engine->SavePatchToMemory(-1, data);
    ASSERT_GT(size, static_cast<int32_t>(PATCH_PREAMBLE_SIZE));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(alerts.empty()) << "no volatile samples, no question";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 4), std::string("\x01\xef\x85\xab", 4));
    // Copied before the engine is used again, so the chunk does not depend on how long the engine
    // keeps its buffer.
    const std::vector<uint8_t> state(data, data + size);

    engine->ResetMulti();
    ASSERT_TRUE(engine->LoadPatchFromMemory(state.data(), state.size()));
    ASSERT_NE(engine->rack.GetProgram(2 * PROGRAMS_PER_SLOT), nullptr);
    EXPECT_STREQ(engine->rack.GetProgram(2 * PROGRAMS_PER_SLOT)->name.CStr(), "Piano");
    EXPECT_EQ(engine->rack.GetProgram(2 * PROGRAMS_PER_SLOT)->volume, 0.5f);
    EXPECT_STREQ(engine->rack.name.CStr(), "State");
    ExpectResumed();

    // A single program's chunk is refused; the multi is prepared and
    // refreshed all the same.
    const int32_t single = engine->SavePatchToMemory(2 * PROGRAMS_PER_SLOT, data);
    ASSERT_GT(single, 0);
    EXPECT_EQ(data[0], 0x12);
    const std::vector<uint8_t> chunk(data, data + single);
    // A marker as in the slot test: its return to 0 shows that the multi was prepared although the
    // chunk was refused.
    engine->rack.auxSendLevels[2][1] = 0.75f;
    EXPECT_FALSE(engine->LoadPatchFromMemory(chunk.data(), chunk.size()));
    EXPECT_EQ(engine->rack.auxSendLevels[2][1], 0.0f);
    ExpectResumed();

    // Cut or damaged chunks: refused, no crash.
    for (size_t cut : {size_t(0), size_t(10), size_t(169)})
    {
        SCOPED_TRACE(cut);
        // All three sizes are below the 170 bytes of the preamble, 169 by a single byte, so not
        // even the header is complete.
        EXPECT_FALSE(engine->LoadPatchFromMemory(state.data(), cut));
        ExpectResumed();
    }
    // A body cut short is refused before anything changes.
    EXPECT_FALSE(engine->LoadPatchFromMemory(state.data(), state.size() / 2));
    ASSERT_NE(engine->rack.GetProgram(2 * PROGRAMS_PER_SLOT), nullptr);
    ExpectResumed();
    // A null pointer is refused whatever size comes with it.
    EXPECT_FALSE(engine->LoadPatchFromMemory(nullptr, 500));
}
} // namespace
