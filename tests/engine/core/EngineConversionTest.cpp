// Foreign files through the converter library as the engine uses it: the
// library loaded by its absolute name (or missing), the queries of
// Path::GetFileSpec, the callbacks a conversion reports through, and
// Engine::LoadThroughConverter on a hand-made SoundFont written to a real
// file, converted by the real library and played by the engine.

#include "tests/engine/core/EngineFixture.h"

#include "engine/content/ConverterLibrary.h"
#include "engine/content/Settings.h"
#include "engine/core/ConverterCallbacks.h"
#include "engine/core/EngineEditorWindow.h"
#include "engine/model/Group.h"
#include "engine/model/Zone.h"
#include "extensions/converter/Conversion.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"
#include "tests/extensions/converter/SoundFontBytes.h"
#include "tests/support/Signal.h"

#include "platform/user/PF_MessageBox.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using loadertest::NativePath;

// Points the installation folder into the test's folder for the test's life.
class InstallFolder
{
public:
    explicit InstallFolder(const std::string& folder) : previous(Settings::Values().installDir)
    {
        Settings::Values().installDir = folder;
    }
    ~InstallFolder() { Settings::Values().installDir = previous; }

private:
    std::string previous;
};

// A path that carries the record of a SoundFont file, as the loader gets it.
Path ForeignPath(const fs::path& file)
{
    const String stored = NativePath(file).Serialize();
    char head[64];
    std::snprintf(head, sizeof(head), "#t%08xP%04d", FORMAT_ID_SOUNDFONT2, static_cast<int>(std::strlen(stored.CStr())));
    Path foreign;
    foreign.Deserialize(String((std::string(head) + stored.CStr()).c_str()));
    return foreign;
}

// A sink that records what a conversion reports.
class RecordingProgress : public TaskProgress
{
public:
    void SetSteps(int32_t count, int32_t done) override { steps.emplace_back(count, done); }
    void AddLine(const char* line) override { lines.emplace_back(line); }
    void SetTitle(const char* text) override { title = text; }
    void SetProgress(const float* fractions, const char* const* texts, int32_t current) override
    {
        lastFractions.assign(fractions, fractions + 4);
        lastNames.assign(texts, texts + 4);
        lastCurrent = current;
    }
    std::vector<std::pair<int32_t, int32_t>> steps;
    std::vector<std::string> lines;
    std::string title;
    std::vector<float> lastFractions;
    std::vector<std::string> lastNames;
    int32_t lastCurrent = -2;
};

// A user-interface service that runs each task on a thread of its own, as
// the player's modal task does, with a recording sink.
class ThreadedUiService : public EngineEditorWindow
{
public:
    void LockEditor(bool) override {}
    void RunTask(EngineTaskFunction task, void* record) override
    {
        ++tasks;
        std::thread worker([&] { task(&progress, record); });
        worker.join();
    }
    int32_t ResolveMissingSamples(const Path&, std::vector<PathSubstitution>&) override { return 0; }
    // Records the steps only: the patch loader's tasks report one entry of
    // progress at a time.
    class Steps : public TaskProgress
    {
    public:
        void SetSteps(int32_t count, int32_t done) override { steps.emplace_back(count, done); }
        std::vector<std::pair<int32_t, int32_t>> steps;
    } progress;
    int32_t tasks = 0;
};

class Conversion : public enginetest::EngineFixture
{
protected:
    Conversion()
        : boxes([this](const platform::MessageBoxRequest& box) {
              shown.push_back(box);
              return box.buttons.empty() ? platform::BoxButton::NONE : box.buttons.front();
          })
    {
    }

    void SetUp() override
    {
        EngineFixture::SetUp();
        const std::vector<uint8_t> bytes = sf2test::TwoPresetBank().Bytes();
        for (const char* name : {"x.sf2", "piano.xyz", "README"})
            dir.WriteFile(name, std::string(bytes.begin(), bytes.end()));
        fs::create_directories(dir / "install");
        fs::create_directories(dir / "no library here");
    }

    void TearDown() override
    {
        ConverterLibrary::Unload();
        ConverterLibrary::SetFolder("");
        EngineFixture::TearDown();
    }

    void LoadLibrary()
    {
        ConverterLibrary::Unload();
        ConverterLibrary::SetFolder(QUAVERLY_ZCONVERT_DIR);
        ConverterLibrary::Load();
        ASSERT_TRUE(ConverterLibrary::IsLoaded());
    }

    // The left channel of a note on slot 0, held for a quarter second and
    // then released.
    std::vector<float> RenderNote(int32_t note = 60, int32_t velocity = 100)
    {
        left.clear();
        right.clear();
        Block(1024, {{0, 0x90, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)}});
        for (int i = 0; i < 10; ++i)
            Block(1024);
        Block(1024, {{0, 0x80, static_cast<uint8_t>(note), 0}});
        for (int i = 0; i < 10; ++i)
            Block(1024);
        return left;
    }

    std::vector<platform::MessageBoxRequest> shown;
    platform::ScopedMessageBoxResponder boxes;
};

TEST_F(Conversion, WithoutTheLibraryBesideTheModuleOneMessageThenForeignFilesFailSilently)
{
    InstallFolder install((dir / "install").string() + "/");
    // The library is mapped into the process already, so a load by its
    // bare name would find it; loading only by absolute name beside the
    // module (here: the folder given) does not.
    LoadLibrary();
    shown.clear();
    ConverterLibrary::Unload();
    ConverterLibrary::SetFolder((dir / "no library here").string());
    ConverterLibrary::Load();
    EXPECT_FALSE(ConverterLibrary::IsLoaded());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "zconvert.dll is not installed properly!");
    EXPECT_EQ(shown[0].icon, platform::BoxIcon::ERROR);
    EXPECT_EQ(shown[0].buttons, std::vector<platform::BoxButton>{platform::BoxButton::OK});

    shown.clear();
    EXPECT_EQ(engine->LoadPatchFile(-1, ForeignPath(dir / "x.sf2"), true, false, false), Engine::LOAD_FAILED);
    FileSpec record;
    EXPECT_FALSE(NativePath(dir / "x.sf2").GetFileSpec(record));
    EXPECT_EQ(record, FileSpec());
    EXPECT_TRUE(shown.empty());

    // Folders still answer, with their Windows text.
    FileSpec folder;
    ASSERT_TRUE(NativePath(dir.Path().string() + "/install/").GetFileSpec(folder));
    EXPECT_EQ(folder.t, 254u);
    ASSERT_TRUE(folder.pathText.has_value());
    EXPECT_EQ(folder.pathText->back(), u'\\');
}

TEST_F(Conversion, TheLibraryIdentifiesSoundFontsByContentAmongCandidateExtensions)
{
    LoadLibrary();
    struct Case
    {
        const char* file;
        bool found;
    } const cases[] = {
        {"x.sf2", true},      // a candidate extension and a SoundFont
        {"README", true},     // no extension is a candidate too
        {"piano.xyz", false}, // the same bytes, but the library is not asked
    };
    for (const Case& c : cases)
    {
        FileSpec record;
        EXPECT_EQ(NativePath(dir / c.file).GetFileSpec(record), c.found) << c.file;
        EXPECT_EQ(record.t, c.found ? FORMAT_ID_SOUNDFONT2 : 0u) << c.file;
        EXPECT_EQ(ForeignFormat::IsConvertible(record), c.found) << c.file;
    }
    // A candidate that is no SoundFont is reported as nothing.
    dir.WriteFile("not.sf2", "RIFF....WAVE");
    FileSpec record;
    EXPECT_FALSE(NativePath(dir / "not.sf2").GetFileSpec(record));
}

int32_t CapturingEntry(int32_t, const ConverterFileSpec*, const ConversionOptionWords* options,
                       ConverterMessageCallback message, ConverterProgressCallback progress,
                       ConverterResultCallback result, void* context)
{
    static ConversionOptionWords seen;
    seen = *options;
    // Echo the option words back as a message, so the test can see them.
    std::u16string line;
    for (uint32_t w : seen.words)
        line += static_cast<char16_t>(u'a' + std::min<uint32_t>(w, 25));
    const char16_t* lines[] = {line.c_str()};
    const ConverterMessage record{lines, 1, u"Options"};
    message(&record, context);
    // Six items, reported twice with the same counts, then once more finished.
    ConverterProgressItem items[6];
    const char16_t* names[6] = {u"one", u"two", u"three", u"four", u"five", u"six"};
    for (int i = 0; i < 6; ++i)
        items[i] = ConverterProgressItem{0.1f * static_cast<float>(i), names[i], static_cast<uint8_t>(i < 2)};
    progress(items, 6, 2, context);
    progress(items, 6, 3, context);
    items[2].finished = 1;
    progress(items, 6, 4, context);
    // The converted bank and two samples.
    ConverterFileSpec records[3] = {};
    records[0].pathText = u"\\tmp\\a.wav";
    records[1].pathText = u"\\tmp\\conv\\Bank.zqb";
    records[1].t = FORMAT_ID_OWN_BANK;
    records[2].pathText = u"\\tmp\\b.wav";
    records[2].t = 7;
    result(records, 3, context);
    return 1;
}

TEST_F(Conversion, AConversionTaskReportsOptionsStepsProgressAndResults)
{
    ConverterFileSpec source{};
    ConversionContext context;
    ConversionTask task;
    task.source = &source;
    task.context = &context;
    task.entry = &CapturingEntry;
    RecordingProgress sink;
    EXPECT_EQ(RunConversionTask(&sink, &task), 0);
    EXPECT_EQ(task.answer, 1);

    // Options: 36 at 32, 96 at 36, 2000 at 52 (capped to 25 in the echo), 1 at 60.
    EXPECT_EQ(sink.title, "Options");
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0][8], 'a' + 25);
    EXPECT_EQ(sink.lines[0][9], 'a' + 25);
    EXPECT_EQ(sink.lines[0][13], 'a' + 25);
    EXPECT_EQ(sink.lines[0][15], 'b');
    ConversionOptions options;
    options.Init();
    EXPECT_EQ(options.words[8], 36u);
    EXPECT_EQ(options.words[9], 96u);
    EXPECT_EQ(options.words[13], 2000u);
    EXPECT_EQ(options.words[15], 0u);

    // Steps only when the counts change; four of the six items shown.
    const std::vector<std::pair<int32_t, int32_t>> steps = {{6, 2}, {6, 3}};
    EXPECT_EQ(sink.steps, steps);
    ASSERT_EQ(sink.lastNames.size(), 4u);
    EXPECT_EQ(sink.lastNames[3], "four");
    EXPECT_FLOAT_EQ(sink.lastFractions[3], 0.3f);
    EXPECT_EQ(sink.lastCurrent, 4);

    // The bank is the result; the two other records are kept.
    EXPECT_EQ(context.resultPath.GetDisplayString(), String("/tmp/conv/Bank.zqb"));
    ASSERT_EQ(context.produced.size(), 2u);
    EXPECT_EQ(context.produced[1].t, 7u);
}

TEST_F(Conversion, LoadingThroughTheLibraryKeepsTheSamplesAndDropsThePatch)
{
    InstallFolder install((dir / "install").string() + "/");
    LoadLibrary();
    const fs::path temporary = dir / "install" / "Temporary Conversions";
    ASSERT_TRUE(fs::is_directory(temporary)) << "made at load";

    ThreadedUiService service;
    engine->AttachUiService(&service);
    const int32_t loaded = engine->LoadPatchFile(0, ForeignPath(dir / "x.sf2"), true, false, false);
    engine->DetachUiService(false);
    ASSERT_EQ(loaded, Engine::LOAD_OK);
    // The conversion ran as a task of its own (the load of its result is
    // another) and reported its four stages to it, all finished at the end.
    EXPECT_EQ(service.tasks, 2);
    const auto& steps = service.progress.steps;
    EXPECT_NE(std::find(steps.begin(), steps.end(), std::make_pair(4, 4)), steps.end());
    const Program* program = engine->rack.GetProgram(0);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetZoneCount(), 2); // bank 0 holds "Sine Lead" only

    size_t patches = 0;
    size_t waves = 0;
    for (const auto& entry : fs::recursive_directory_iterator(temporary))
    {
        patches += entry.path().extension() == ".zqb" ? 1 : 0;
        waves += entry.path().extension() == ".wav" ? 1 : 0;
    }
    EXPECT_EQ(patches, 0u);
    EXPECT_EQ(waves, 1u);

    // Loading the library again (a new module start) empties the folder.
    ConverterLibrary::Unload();
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(Conversion, WithoutAnInstallationFolderTheLoadFailsWithItsMessage)
{
    InstallFolder install("");
    LoadLibrary();
    shown.clear();
    EXPECT_EQ(engine->LoadThroughConverter(ForeignPath(dir / "x.sf2"), 0), -1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Installation error - Please check InstallDir!");
}

TEST_F(Conversion, ConvertedZonesLoadAsTheSoundFontDescribesThem)
{
    const std::vector<uint8_t> bytes = sf2test::TwoPresetBank().Bytes();
    sfconv::SoundFont font;
    std::string error;
    ASSERT_TRUE(sfconv::ReadSoundFont(bytes.data(), bytes.size(), font, error));
    std::vector<std::string> written;
    ASSERT_TRUE(sfconv::ConvertPreset(font, 0, "", dir.Path().string(), "lead.zqi", "Samples", written, error));
    ASSERT_TRUE(sfconv::ConvertPreset(font, 1, "", dir.Path().string(), "kit.zqi", "Samples", written, error));
    ASSERT_EQ(engine->LoadPatchFile(0, NativePath(dir / "lead.zqi"), true, false, false), Engine::LOAD_OK);
    ASSERT_EQ(engine->LoadPatchFile(128, NativePath(dir / "kit.zqi"), true, false, false), Engine::LOAD_OK);

    const Program* lead = engine->rack.GetProgram(0);
    ASSERT_NE(lead, nullptr);
    ASSERT_EQ(lead->GetZoneCount(), 2);
    const Zone* high = lead->GetZone(1);
    EXPECT_EQ(high->lowKey, 60);
    EXPECT_EQ(high->highKey, 100);
    EXPECT_EQ(high->highVelocity, 100);
    EXPECT_EQ(high->rootKey, 72);
    EXPECT_EQ(high->sampleStart, 100);
    EXPECT_EQ(high->loops[0].mode, static_cast<uint8_t>(LoopMode::UNTIL_RELEASE));
    EXPECT_EQ(lead->GetZone(0)->loops[0].mode, static_cast<uint8_t>(LoopMode::UNTIL_END));
    EXPECT_EQ(high->loops[0].loopStart, 400);
    EXPECT_EQ(high->loops[0].loopLength, 3600);
    const Group* group = lead->GetGroup(high->groupIdx);
    ASSERT_NE(group, nullptr);
    const InternalModulator* envelope = group->GetInternalModulator(0);
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(envelope->kind, ModulatorKind::ENVELOPE);
    EXPECT_NEAR(envelope->envelope.ahdsr.attack, 1000.0f, 0.01f);
    EXPECT_NEAR(envelope->envelope.ahdsr.hold, 500.0f, 0.01f);
    // The SoundFont's 100 dB times: the decay to 6 dB down takes 6 % of
    // 2000 ms; the release is fitted to the sampler's exponential.
    EXPECT_NEAR(envelope->envelope.ahdsr.decay, 120.0f, 0.01f);
    EXPECT_NEAR(envelope->envelope.ahdsr.release, 0.475f * 250.0f, 0.01f);
    EXPECT_NEAR(envelope->envelope.ahdsr.sustain, std::pow(10.0f, -0.3f), 1e-5f);
    // The velocity lowers the level, as the SoundFont's default modulator does.
    const ExternalModulator* velocity = group->GetExternalModulator(0);
    ASSERT_NE(velocity, nullptr);
    EXPECT_EQ(velocity->source, ModSource::VELOCITY);
    EXPECT_EQ(velocity->targets.entries[0].target, ModTargetId::VOLUME);
    EXPECT_FLOAT_EQ(velocity->targets.entries[0].intensity, 0.8f);
    const EffectSlotParams* filter = group->GetInsertEffect(0);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->type, EffectType::FILTER);

    // The kit's hi-hats share one voice group that excludes itself.
    const Program* kit = engine->rack.GetProgram(128);
    ASSERT_NE(kit, nullptr);
    const Group* closed = kit->GetGroup(kit->GetZone(1)->groupIdx);
    const Group* open = kit->GetGroup(kit->GetZone(2)->groupIdx);
    EXPECT_EQ(closed->voiceGroup, open->voiceGroup);
    ASSERT_GT(closed->voiceGroup, 0);
    EXPECT_EQ(kit->voiceGroups[closed->voiceGroup].exclusionGroup, 1);
}

TEST_F(Conversion, ANoteSoundsTheSameThroughTheToolsConversionAndTheLibrarys)
{
    InstallFolder install((dir / "install").string() + "/");
    LoadLibrary();
    ASSERT_EQ(engine->LoadThroughConverter(ForeignPath(dir / "x.sf2"), 0), Engine::LOAD_OK);
    const std::vector<float> viaLibrary = RenderNote(48);
    engine->UnloadSlot(0);

    const std::vector<uint8_t> bytes = sf2test::TwoPresetBank().Bytes();
    sfconv::SoundFont font;
    std::string error;
    ASSERT_TRUE(sfconv::ReadSoundFont(bytes.data(), bytes.size(), font, error));
    std::vector<std::string> written;
    ASSERT_TRUE(sfconv::ConvertPreset(font, 0, "", dir.Path().string(), "lead.zqi", "Samples", written, error));
    ASSERT_EQ(engine->LoadPatchFile(0, NativePath(dir / "lead.zqi"), true, false, false), Engine::LOAD_OK);
    const std::vector<float> viaTool = RenderNote(48);

    // Key 48 plays the 440 Hz sample rooted at 69: 21 semitones down.
    const double expected = 440.0 * std::exp2(-21.0 / 12.0);
    const std::span<const float> held(viaTool.data() + 2048, 4096);
    EXPECT_NEAR(1200.0 * std::log2(testsupport::EstimateFrequency(held, RATE) / expected), 0.0, 5.0);
    EXPECT_GT(testsupport::Peak(held), 0.01f);
    EXPECT_EQ(viaLibrary, viaTool);
}

} // namespace
