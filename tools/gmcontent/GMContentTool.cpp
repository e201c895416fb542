/*
 * Turns a SoundFont 2 bank into a folder of General MIDI instruments and one multi that plays
 * them. Each preset is first converted to a patch file in a scratch folder, then loaded into one
 * engine, given its script and saved into the content folder. The multi is built last, from those
 * saved files, so the order of the stages matters. The names from MakeContentNames tie the stages
 * together: they name the scratch files, the final files and the entries the multi and its scripts
 * refer to. The first failure ends the run with an exit code and a message on the error stream.
 */
#include "tools/gmcontent/GMContentTool.h"

#include "engine/content/Path.h"
#include "engine/core/Engine.h"
#include "engine/model/Output.h"
#include "engine/script/ScriptProgram.h"
#include "extensions/converter/Conversion.h"
#include "extensions/converter/PatchWriter.h"
#include "tools/common/EngineModuleScope.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace gmcontent
{
namespace
{
namespace fs = std::filesystem;

constexpr const char* PROGRAM = "quaverly-gm-content";
constexpr int32_t RATE = 44100;
// The multi's equaliser: filter model id of the three-band equaliser.
constexpr int32_t EQ_THREE_BAND = 24;
// The multi's slots: one per MIDI channel.
constexpr int32_t GM_CHANNELS = 16;
// The converted programs send to the outputs where the multi's scripts find
// the reverb and the chorus.
static_assert(sfconv::REVERB_OUTPUT_ID == REVERB_OUTPUT_ID && sfconv::CHORUS_OUTPUT_ID == CHORUS_OUTPUT_ID);
// The instruments' script sets the depths of the converted sends.
static_assert(sfconv::REVERB_SEND == REVERB_SEND_SLOT && sfconv::CHORUS_SEND == CHORUS_SEND_SLOT);

// What RunGMContentTool returns. BAD_SOUNDFONT covers a bank that cannot be read and also one that
// reads well but lacks a needed preset; failures of folders, conversion, engine or saving give
// FAILED.
enum Exit : int
{
    DONE = 0,
    FAILED = 1,
    BAD_COMMAND_LINE = 2,
    BAD_SOUNDFONT = 3,
};

Path NativePath(const fs::path& file)
{
    Path path;
    path.ParseNative(file.string().c_str());
    return path;
}

// Appends a "/" so that the parsed text ends in a separator, unlike the file paths that go
// straight to NativePath.
Path NativeFolder(const fs::path& folder)
{
    return NativePath(folder.string() + "/");
}

void Usage(std::ostream& out)
{
    out << "usage: " << PROGRAM << " --sf2 FILE --out DIR\n"
        << "  Converts the SoundFont 2 bank FILE into the General MIDI content of DIR/Default:\n"
        << "  128 programs, 9 drum kits, the default multi GM.zqm and their samples.\n";
}

// The preset for a program of a bank, else preset 0 of that bank, else -1.
int32_t PresetFor(const sfconv::SoundFont& font, int32_t bank, int32_t program)
{
    // A bank without the Electronic kit (program 25, looked up as preset 24 of bank 128) gets
    // preset 0 of bank 128 instead. The result is negative just when preset 0 is missing too, and
    // the caller must check for that.
    const int32_t found = sfconv::FindPreset(font, bank, program);
    return found >= 0 ? found : sfconv::FindPreset(font, bank, 0);
}

// Cuts at the last dot only: "001_Acoustic_Grand_Piano.zqi" gives "001_Acoustic_Grand_Piano", and
// a name without a dot comes back whole.
std::string Stem(const std::string& fileName)
{
    const size_t dot = fileName.find_last_of('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// Loads one patch file into slot 0, gives it the "General Settings" script
// and saves it with its samples into the content folder; the slot is
// emptied again. The script runs before the save (as it does after any
// load), so the file holds its persistent values just as a later save of
// the loaded instrument writes them.
bool Resave(Engine& engine, const fs::path& source, const fs::path& target, const fs::path& samples,
            std::ostream& err)
{
    const int32_t loaded = engine.LoadPatchFile(0, NativePath(source), true, false, false);
    // The program is fetched only after a good load, so the one null test covers both a failed
    // load and an empty slot.
    Program* program = loaded == Engine::LOAD_OK ? engine.rack.GetProgram(0) : nullptr;
    if (program == nullptr)
    {
        err << PROGRAM << ": cannot load the converted '" << source.filename().string() << "' (" << loaded << ")\n";
        return false;
    }
    ScriptSource& script = program->scriptSources[PROGRAM_SETTINGS_SLOT];
    // The reset has to come before the text and the title are set, or it would wipe them.
    script.SetDefaults();
    script.sourceText = String(GeneralSettingsSource().c_str());
    // The player's mixer strip and quick pages find the controls by this title.
    script.description = String(GENERAL_SETTINGS_TITLE);
    engine.RebuildSystemScript(0, false);
    // RebuildSystemScript turns the source text into this compiled entry. A missing entry and one
    // with an error text both count as a failure, and nothing is saved then.
    const ScriptProgram* compiled = program->scripts[PROGRAM_SETTINGS_SLOT];
    if (compiled == nullptr || !compiled->errorText.IsEmpty())
    {
        err << PROGRAM << ": the instrument script does not compile in '" << source.filename().string() << "'\n";
        engine.UnloadSlot(0);
        return false;
    }
    PatchSaveOptions options;
    options.mode = 1;
    const bool saved = engine.SavePatch(0, NativePath(target), NativeFolder(samples), options, true) == 0;
    // Emptied whether or not the save worked, so the next patch finds slot 0 free; the result was
    // kept in a variable for that reason.
    engine.UnloadSlot(0);
    if (!saved)
        err << PROGRAM << ": cannot write '" << target.string() << "'\n";
    return saved;
}

// Fills the engine with the default multi and saves it. The instruments are loaded from the
// content folder, so Resave must have written them before. A slot that fails to load or a missing
// output returns before the save, so GM.zqm is never written from a half-built multi.
bool BuildMulti(Engine& engine, const GMContentNames& names, const fs::path& folder, const fs::path& samples,
                std::ostream& err)
{
    engine.ResetMulti();
    for (int32_t c = 0; c < GM_CHANNELS; ++c)
    {
        // General MIDI plays drums on channel 10, which is c == 9 here. That slot gets the first
        // kit, 001_Standard_Set.zqi, and the other 15 get 001_Acoustic_Grand_Piano.zqi.
        const std::string& file = c == 9 ? names.kits.front().second : names.programs[0];
        // LoadPatchFile takes a program index, not a slot number, hence the product: the first
        // program of slot c.
        const int32_t loaded = engine.LoadPatchFile(c * PROGRAMS_PER_SLOT, NativePath(folder / file), true, false, true);
        if (loaded != Engine::LOAD_OK)
        {
            err << PROGRAM << ": cannot load '" << file << "' into slot " << c + 1 << " (" << loaded << ")\n";
            return false;
        }
        engine.SetSlotMidiChannel(c, c + 1);
    }
    // The slot number indexes multiScripts directly, so a script with a slot outside the range is
    // skipped.
    for (const MultiScriptSource& script : GMMultiScripts(names))
        if (script.slot >= 0 && script.slot < MULTI_SCRIPT_SLOTS)
        {
            ScriptSource& slot = engine.rack.multiScripts[script.slot];
            slot.SetDefaults();
            slot.sourceText = String(script.source.c_str());
            // The player's pages find a script's controls by this title.
            slot.description = String(script.name.c_str());
        }
    // Comes before the effects are set, since they are written into the default outputs and a
    // later reset would drop them.
    engine.ResetOutputsToDefault();
    Output* output = engine.rack.GetOutput(MAIN_OUTPUT);
    output->effects[MAIN_EQ_INSERT].type = EffectType::FILTER;
    output->effects[MAIN_EQ_INSERT].filter.subtype = EQ_THREE_BAND;
    output->effects[MAIN_LIMITER_INSERT].type = EffectType::LIMITER;
    // The reverb and the chorus: all wet, on the outputs the converted
    // programs' sends reach, played on the host's main pair.
    for (const auto& [id, type] : {std::pair{REVERB_OUTPUT_ID, EffectType::REVERB},
                                   std::pair{CHORUS_OUTPUT_ID, EffectType::CHORUS}})
    {
        // Looked up by id, because the converted programs' sends name their target by id and not
        // by position.
        Output* aux = engine.rack.FindOutputById(id);
        if (aux == nullptr)
        {
            err << PROGRAM << ": the default outputs have no output with id " << id << "\n";
            return false;
        }
        EffectSlotParams& effect = aux->effects[RETURN_EFFECT_INSERT];
        effect.type = type;
        effect.outLevelDry = 0.0f;
        // Even channels go to physical output 0 and odd ones to 1, so a stereo return maps to 0, 1
        // and one with four channels to 0, 1, 0, 1.
        for (int32_t c = 0; c < aux->placedChannels; ++c)
            engine.rack.physOutMapping[aux->firstChannel + c] = c % 2;
    }
    PatchSaveOptions options;
    options.mode = 1;
    const fs::path multi = folder / "GM.zqm";
    // Index -1 stands for the whole multi, where Resave passes 0 for a single program; 0 as the
    // result means success.
    if (engine.SavePatch(-1, NativePath(multi), NativeFolder(samples), options, true) != 0)
    {
        err << PROGRAM << ": cannot write '" << multi.string() << "'\n";
        return false;
    }
    return true;
}

// Removes the scratch folder of the conversion whatever happens.
class ScratchFolder
{
public:
    // Clears what an interrupted run may have left, but does not create the folder. The parameter
    // hides the member and has been moved from by now, so the body must say this->folder.
    explicit ScratchFolder(fs::path folder) : folder(std::move(folder))
    {
        std::error_code ignored;
        fs::remove_all(this->folder, ignored);
    }
    ~ScratchFolder()
    {
        // The error code overload keeps a file that cannot be deleted from throwing a filesystem
        // error out of the destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    const fs::path& Path() const { return folder; }

private:
    fs::path folder;
};
} // namespace

// The order carries the meaning: index p is looked up as preset p of bank 0 and its file is
// numbered p + 1. "Violin" at index 40 becomes 041_Violin.zqi, so moving an entry changes both the
// sound and the file name.
const std::array<const char*, 128>& GMProgramNames()
{
    static const std::array<const char*, 128> names = {
        "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
        "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi", "Celesta", "Glockenspiel", "Music Box",
        "Vibraphone", "Marimba", "Xylophone", "Tubular Bells", "Dulcimer", "Drawbar Organ", "Percussive Organ",
        "Rock Organ", "Church Organ", "Reed Organ", "Accordion", "Harmonica", "Tango Accordion",
        "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)", "Electric Guitar (clean)",
        "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar", "Guitar harmonics", "Acoustic Bass",
        "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass", "Slap Bass 1", "Slap Bass 2",
        "Synth Bass 1", "Synth Bass 2", "Violin", "Viola", "Cello", "Contrabass", "Tremolo Strings",
        "Pizzicato Strings", "Orchestral Harp", "Timpani", "String Ensemble 1", "String Ensemble 2",
        "SynthStrings 1", "SynthStrings 2", "Choir Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit", "Trumpet",
        "Trombone", "Tuba", "Muted Trumpet", "French Horn", "Brass Section", "SynthBrass 1", "SynthBrass 2",
        "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon", "Clarinet",
        "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
        "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)", "Lead 5 (charang)",
        "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)", "Pad 1 (new age)", "Pad 2 (warm)",
        "Pad 3 (polysynth)", "Pad 4 (choir)", "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)",
        "Pad 8 (sweep)", "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)",
        "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)", "Sitar", "Banjo", "Shamisen",
        "Koto", "Kalimba", "Bag pipe", "Fiddle", "Shanai", "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock",
        "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal", "Guitar Fret Noise", "Breath Noise",
        "Seashore", "Bird Tweet", "Telephone Ring", "Helicopter", "Applause", "Gunshot"};
    return names;
}

// Program numbers count from 1 here, as in the file names; the lookup subtracts one, so "Room"
// with 9 is preset 8 of bank 128. The first entry is also the kit that BuildMulti puts on the drum
// channel.
const std::array<KitName, 9>& GMKitNames()
{
    static const std::array<KitName, 9> kits = {{{1, "Standard"},
                                                 {9, "Room"},
                                                 {17, "Power"},
                                                 {25, "Electronic"},
                                                 {26, "Analog"},
                                                 {33, "Jazz"},
                                                 {41, "Brush"},
                                                 {49, "Orchestra"},
                                                 {57, "SFX"}}};
    return kits;
}

GMContentNames MakeContentNames()
{
    // A name as a file name: blanks (and anything but letters, digits and
    // "-()+") become "_", and a program name never holds "Set", which marks
    // the kits.
    auto fileName = [](int32_t number, const std::string& name, const char* suffix) {
        // "Lead 8 (bass + lead)" with number 88 becomes "088_Lead_8_(bass_+_lead).zqi": only the
        // blanks are replaced, as brackets and the plus sign are kept.
        std::string safe;
        for (char c : name)
        {
            const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '-' || c == '(' || c == ')' || c == '+';
            safe += keep ? c : '_';
        }
        char prefix[8];
        // Padding to three digits makes the files sort by program number. The largest number, 128,
        // needs five bytes with the underscore and the final zero.
        std::snprintf(prefix, sizeof(prefix), "%03d_", static_cast<int>(number));
        return prefix + safe + suffix;
    };
    GMContentNames names;
    for (size_t p = 0; p < names.programs.size(); ++p)
    {
        std::string name = fileName(static_cast<int32_t>(p + 1), GMProgramNames()[p], ".zqi");
        // Each pass lowers one "S" and so removes one match, which is why the loop ends. The kits
        // below do not go through it, as their suffix must keep "_Set".
        for (size_t at; (at = name.find("Set")) != std::string::npos;)
            name[at] = 's';
        names.programs[p] = name;
    }
    for (const KitName& kit : GMKitNames())
        names.kits.emplace_back(kit.program, fileName(kit.program, kit.name, "_Set.zqi"));
    return names;
}

// Checks the command line, reads the bank, converts, saves the instruments and then the multi.
// Objects are declared so that every early return cleans up in the right order: engine, modules,
// scratch folder.
int RunGMContentTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string soundFont;
    std::string outFolder;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help")
        {
            Usage(out);
            return DONE;
        }
        // An option takes the next argument as its value whatever it looks like, and a repeated
        // option keeps the last value. As the final argument it has no value and is reported as
        // unexpected.
        if ((a == "--sf2" || a == "--out") && i + 1 < args.size())
            (a == "--sf2" ? soundFont : outFolder) = args[++i];
        else
        {
            err << PROGRAM << ": unexpected argument '" << a << "'\n";
            Usage(err);
            return BAD_COMMAND_LINE;
        }
    }
    if (soundFont.empty() || outFolder.empty())
    {
        Usage(err);
        return BAD_COMMAND_LINE;
    }

    const auto started = std::chrono::steady_clock::now();
    sfconv::SoundFont font;
    std::string error;
    // Read before any folder is made, so an unreadable bank leaves the disk untouched.
    if (!sfconv::ReadSoundFontFile(soundFont, font, error))
    {
        err << PROGRAM << ": cannot read '" << soundFont << "': " << error << "\n";
        return BAD_SOUNDFONT;
    }
    std::error_code code;
    const fs::path folder = fs::absolute(fs::path(outFolder), code) / "Default";
    const fs::path samples = folder / "Samples";
    // Makes DIR, Default and Samples in one call; folders that already exist are no error.
    fs::create_directories(samples, code);
    if (code)
    {
        err << PROGRAM << ": cannot make the folder '" << samples.string() << "'\n";
        return FAILED;
    }

    // Every patch converted into a scratch folder beside the content first.
    const GMContentNames names = MakeContentNames();
    // The parent of DIR/Default is DIR, so the scratch folder lies outside the content. It is
    // removed when this function returns, which is after the last Resave has read from it.
    ScratchFolder scratch(folder.parent_path() / ".gm-conversion");
    std::vector<std::pair<int32_t, std::string>> jobs; // preset index, file name
    for (size_t p = 0; p < names.programs.size(); ++p)
        jobs.emplace_back(PresetFor(font, 0, static_cast<int32_t>(p)), names.programs[p]);
    // SoundFont banks keep General MIDI percussion in bank 128, with presets counted from 0.
    for (const auto& [program, file] : names.kits)
        jobs.emplace_back(PresetFor(font, 128, program - 1), file);
    for (const auto& [preset, file] : jobs)
    {
        std::vector<std::string> written;
        // Tested in the same loop that converts, so earlier jobs may be done already; their
        // patches are in the scratch folder and go with it.
        if (preset < 0)
        {
            err << PROGRAM << ": '" << soundFont << "' has no preset for '" << file << "'\n";
            return BAD_SOUNDFONT;
        }
        if (!sfconv::ConvertPreset(font, static_cast<size_t>(preset), Stem(file), scratch.Path().string(), file,
                                   "Samples", written, error))
        {
            err << PROGRAM << ": " << error << "\n";
            return FAILED;
        }
    }

    // Must be declared before the engine: locals are destroyed in reverse, so the modules and
    // tables outlast the engine on every return.
    EngineModuleScope modules(EngineModuleSet::ENGINE);
    if (!modules.Ready())
    {
        err << PROGRAM << ": the engine's modules could not be started\n";
        return FAILED;
    }
    auto engine = std::make_unique<Engine>();
    engine->SetSampleRate(RATE);
    // All instruments are saved before BuildMulti, which loads two of them again by name.
    for (const auto& job : jobs)
        if (!Resave(*engine, scratch.Path() / job.second, folder / job.second, samples, err))
            return FAILED;
    if (!BuildMulti(*engine, names, folder, samples, err))
        return FAILED;
    engine->ResetMulti();
    // Destroyed here by hand, so that the time printed below includes the engine's shutdown.
    engine.reset();

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char summary[160];
    // The count is 128 programs plus 9 kits, 137 in all; the multi is not a job and is named
    // separately.
    std::snprintf(summary, sizeof(summary), "%zu patches and GM.zqm written to %s in %.1f s\n", jobs.size(),
                  folder.string().c_str(), seconds);
    out << summary;
    return DONE;
}

} // namespace gmcontent
