#include "tools/render/RenderProgram.h"

#include "VODivevoUI/Dialogs/RenderCommand.h"
#include "VODivevoUI/Dialogs/RenderWorker.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "ab/src/EngineHost.h"
#include "engine/content/Path.h"
#include "engine/content/Settings.h"
#include "engine/core/DefaultInstrument.h"
#include "engine/core/Engine.h"
#include "gp/src/Common/GP_Path.h"
#include "gp/src/Common/GP_SystemInfo.h"
#include "plugin/PlayerPlugin.h"
#include "plugin/ShellPlugin.h"
#include "seq/src/SeqMidiFileReader.h"
#include "seq/src/WaveFileWriter.h"
#include "tools/common/EngineModuleScope.h"

#include "platform/vst/PF_Vst2.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>
#include <vector>

namespace renderprogram
{
namespace
{
namespace fs = std::filesystem;
namespace vst = platform::vst;

constexpr const char* PROGRAM = "quaverly-render";
constexpr uint32_t DEFAULT_RATE = 44100;
constexpr uint32_t MIN_RATE = 8000;
constexpr uint32_t MAX_RATE = 192000;
constexpr int32_t BLOCK_FRAMES = 1024;
constexpr int32_t BAR_WIDTH = 40;
constexpr int32_t PROGRAM_CHANGE_MESSAGE = 130; // Engine::PostMidiEvent's program change

struct Options
{
    bool help = false;
    bool quiet = false;
    bool writerThread = false;
    uint32_t rate = DEFAULT_RATE;
    uint32_t bits = 16;
    uint32_t threads = 0; // render threads asked for; 0: two when the machine has two processors
    uint32_t voices = 0;  // voice limit for this render; 0: the player's setting
    std::string input;
    std::string output;
};

// A whole decimal number within [low, high]; nothing for anything else.
std::optional<uint32_t> ParseNumber(const std::string& text, uint32_t low, uint32_t high)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// The options, or an error text for the usage message.
bool ParseOptions(std::span<const std::string> args, Options& options, std::string& problem)
{
    std::vector<std::string> files;
    bool endOfOptions = false;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-")
        {
            files.push_back(arg);
            continue;
        }
        if (arg == "--")
        {
            endOfOptions = true;
            continue;
        }
        if (arg == "-h" || arg == "--help")
        {
            options.help = true;
            return true;
        }
        if (arg == "-q" || arg == "--quiet")
        {
            options.quiet = true;
            continue;
        }
        if (arg == "--writer-thread")
        {
            options.writerThread = true;
            continue;
        }
        const bool rate = arg == "-r" || arg == "--rate";
        const bool bits = arg == "-b" || arg == "--bits";
        const bool threads = arg == "--threads";
        const bool voices = arg == "--voices";
        if (!rate && !bits && !threads && !voices)
        {
            problem = "unknown option " + arg;
            return false;
        }
        if (i + 1 >= args.size())
        {
            problem = arg + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        if (threads)
        {
            const std::optional<uint32_t> count = ParseNumber(value, 1, 2);
            if (!count)
            {
                problem = "the render threads must be 1 or 2, not " + value;
                return false;
            }
            options.threads = *count;
            continue;
        }
        if (voices)
        {
            const std::optional<uint32_t> count =
                ParseNumber(value, 1, static_cast<uint32_t>(PlayerUIModel::MAX_VOICE_LIMIT));
            if (!count)
            {
                problem = "the voice limit must be a whole number from 1 to " +
                          std::to_string(PlayerUIModel::MAX_VOICE_LIMIT) + ", not " + value;
                return false;
            }
            options.voices = *count;
            continue;
        }
        if (rate)
        {
            const std::optional<uint32_t> hz = ParseNumber(value, MIN_RATE, MAX_RATE);
            if (!hz)
            {
                problem = "the sample rate must be a whole number of hertz from 8000 to 192000, not " + value;
                return false;
            }
            options.rate = *hz;
        }
        else
        {
            const std::optional<uint32_t> depth = ParseNumber(value, 1, 64);
            uint32_t bytes = 0;
            if (!depth || !WaveFileWriter::BytesPerSample(*depth, bytes))
            {
                problem = "the bit depth must be 8, 16, 20, 24 or 32, not " + value;
                return false;
            }
            options.bits = *depth;
        }
    }
    if (files.size() != 2)
    {
        problem = files.size() < 2 ? "a MIDI file and a WAV file are needed" : "too many files: " + files[2];
        return false;
    }
    options.input = files[0];
    options.output = files[1];
    return true;
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// The host side of the player instance: a VST 2.4 host that renders offline
// and has no transport, so the player keeps its own tempo.
intptr_t HostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    switch (opcode)
    {
    case vst::audioMasterVersion:
        return 2400;
    case vst::audioMasterGetCurrentProcessLevel:
        return vst::kVstProcessLevelOffline;
    case vst::audioMasterWantMidi:
        return 1;
    default:
        return 0;
    }
}

// Draws "quaverly-render [#####.....]  45%" on `err` from the first report
// after the console's delay. On a terminal it redraws one line in place and
// Finish ends that line; elsewhere each tenth of the render reached gets a
// line of its own.
class ProgressBar
{
public:
    ProgressBar(std::ostream& err, bool enabled, const ConsoleOptions& console)
        : err(err), enabled(enabled), terminal(console.errorIsTerminal), delay(console.progressDelay),
          started(Clock::now())
    {
    }

    void Show(float fraction)
    {
        if (!enabled || Clock::now() - started < delay)
            return;
        const int32_t percent = static_cast<int32_t>(std::clamp(fraction, 0.0f, 1.0f) * 100.0f);
        const int32_t step = terminal ? percent : percent / 10;
        if (shown && step == lastStep)
            return;
        const int32_t filled = percent * BAR_WIDTH / 100;
        if (terminal)
            err << '\r';
        err << PROGRAM << " [" << std::string(static_cast<size_t>(filled), '#')
            << std::string(static_cast<size_t>(BAR_WIDTH - filled), '.') << "] " << std::setw(3) << percent << '%';
        if (!terminal)
            err << '\n';
        err << std::flush;
        shown = true;
        lastStep = step;
    }

    void Finish()
    {
        if (shown && terminal)
            err << '\n' << std::flush;
        shown = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::ostream& err;
    bool enabled;
    bool terminal;
    std::chrono::milliseconds delay;
    Clock::time_point started;
    bool shown = false;
    int32_t lastStep = -1;
};

// The song file as the player reads it, or the reason it cannot be read.
bool CheckInput(const fs::path& input, std::string& problem)
{
    std::error_code code;
    const fs::file_status status = fs::status(input, code);
    if (!fs::exists(status))
    {
        problem = "no such file";
        return false;
    }
    if (fs::is_directory(status))
    {
        problem = "it is a folder";
        return false;
    }
    std::ifstream file(input, std::ios::binary);
    if (!file.is_open())
    {
        problem = "it cannot be opened for reading";
        return false;
    }
    return true;
}

// Where the output may be written, or the reason it may not.
bool CheckOutput(const fs::path& input, const fs::path& output, std::string& problem)
{
    std::error_code code;
    if (fs::is_directory(output, code))
    {
        problem = "it is a folder";
        return false;
    }
    if (fs::exists(output, code) && fs::equivalent(input, output, code))
    {
        problem = "it is the MIDI file itself";
        return false;
    }
    const fs::path folder = output.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, code))
    {
        problem = "its folder " + Quoted(folder.string()) + " does not exist";
        return false;
    }
    return true;
}

// The framework's path of a file named on the command line.
std::optional<GP_Path> FrameworkPath(const fs::path& file)
{
    std::error_code code;
    const fs::path absolute = fs::absolute(file, code);
    if (code)
        return std::nullopt;
    const std::string text = absolute.lexically_normal().string();
    // The framework's paths take a backslash as a separator.
    if (text.find('\\') != std::string::npos)
        return std::nullopt;
    return GP_Path(text);
}

// A name for the render's file beside the output that no entry has yet.
fs::path TemporaryBeside(const fs::path& output)
{
    std::error_code code;
    for (uint32_t n = 0;; ++n)
    {
        fs::path candidate = output;
        candidate += ".part" + std::to_string(n);
        if (!fs::exists(fs::symlink_status(candidate, code)))
            return candidate;
    }
}

// Removes the temporary file when the render does not get as far as the
// rename.
class TemporaryFile
{
public:
    explicit TemporaryFile(fs::path path) : path(std::move(path)) {}
    ~TemporaryFile()
    {
        if (!kept)
        {
            std::error_code code;
            fs::remove(path, code);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const fs::path& Path() const { return path; }
    void Keep() { kept = true; }

private:
    fs::path path;
    bool kept = false;
};

// The sound set, as the summary and the notes name it.
std::string SoundSetName()
{
    const Path file = PlayerUIModel::GetPresetPath(PlayerUIModel::DEFAULT_MULTI, PlayerUIModel::PATH_DEFAULT);
    if (file.IsEmpty())
        return "the General MIDI sound set (no content folder is set)";
    std::string text;
    file.ToNativeString(text);
    return "the General MIDI sound set " + Quoted(text);
}

// How long the load command waits at most for a channel's instrument.
constexpr int32_t LOAD_WAIT_MILLISECONDS = 60000;

// The player's load command after the song is read: each channel's first
// program change goes to the engine (as the player's user interface posts
// it), and the player's blocks run with the song stopped until the
// instruments they load are in place, so that the song starts on them.
void PostChannelPrograms(PlayerPlugin& player)
{
    Engine& engine = *player.GetEngine();
    int32_t programs[PlayerPlugin::MIDI_CHANNELS];
    player.GetChannelPrograms(programs);
    for (int32_t channel = 0; channel < PlayerPlugin::MIDI_CHANNELS; ++channel)
        if (programs[channel] >= 0)
            engine.PostMidiEvent(channel * 128, PROGRAM_CHANGE_MESSAGE, programs[channel], false);
    std::vector<float> left(BLOCK_FRAMES), right(BLOCK_FRAMES);
    float* outputs[2] = {left.data(), right.data()};
    EngineHost* host = player.GetHost();
    // One block takes the program changes, the next the MIDI that waited.
    for (int32_t block = 0; block < 2; ++block)
    {
        if (host != nullptr)
            host->EnterInterfaceLock();
        player.Process(nullptr, outputs, 0, 2, BLOCK_FRAMES);
        if (host != nullptr)
            host->LeaveInterfaceLock();
        RenderWorker::WaitForEngineJobs(engine, LOAD_WAIT_MILLISECONDS);
    }
}

std::string Seconds(uint64_t frames, uint32_t rate)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << static_cast<double>(frames) / rate << " s";
    return text.str();
}
} // namespace

std::string RenderProgramUsage()
{
    std::ostringstream text;
    text << "Usage: " << PROGRAM << " [options] SONG.mid OUT.wav\n"
         << "\n"
         << "Renders a Standard MIDI File (format 0, 1 or 2) to a stereo WAV file through the\n"
         << "player's render command: the song up to the end of its last bar plus one bar,\n"
         << "then five seconds for the sound to decay, faster than real time.\n"
         << "\n"
         << "Options:\n"
         << "  -r, --rate HZ   sample rate, 8000 to 192000 (default 44100)\n"
         << "  -b, --bits N    bits per sample: 8, 16, 20, 24, or 32 for 32-bit float\n"
         << "                  (default 16)\n"
         << "  -q, --quiet     no progress bar (it is shown on standard error for\n"
         << "                  renders that take longer than a second)\n"
         << "  --threads N     render threads, 1 or 2 (default 2 when the machine has two\n"
         << "                  or more processors); either way the same bytes come out\n"
         << "  --voices N      voices that sound at once, 1 to 256, for this render only\n"
         << "                  (default: the player's voice limit, 50 unless it is set)\n"
         << "  --writer-thread convert and write the file on a thread of its own while\n"
         << "                  the next block renders (the same bytes)\n"
         << "  -h, --help      this text, and which sound set plays\n"
         << "\n"
         << "Sound set: the General MIDI sound set of the content folder the settings\n"
         << "name (its multi \"Default/GM.zqm\"), as the player loads it: each channel\n"
         << "starts on the instrument of its first program change, and program changes\n"
         << "in the song load theirs (channel 10 the drum kits).\n"
         << "Without the sound set every channel plays the built-in \"" << defaultinstrument::NAME << "\":\n"
         << "a soft organ-like tone (a sine with its second and third harmonics) at each\n"
         << "key's pitch, which sustains while the key is held and stops with a short\n"
         << "fade at its release; a note on standard error says so.\n"
         << "\n"
         << "Exit status: 0 rendered; 1 the render or a write failed; 2 bad command line;\n"
         << "3 the song cannot be read; 4 the output cannot be written.\n";
    return text.str();
}

namespace
{
ExitCode RunUnguarded(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                      const ConsoleOptions& console, OutputCompleteHandler outputComplete)
{
    Options options;
    std::string problem;
    if (!ParseOptions(args, options, problem))
    {
        err << PROGRAM << ": " << problem << "\n"
            << "Try '" << PROGRAM << " --help'.\n";
        return ExitCode::USAGE;
    }
    if (options.help)
    {
        out << RenderProgramUsage();
        return ExitCode::OK;
    }

    const fs::path input(options.input);
    const fs::path output(options.output);
    if (!CheckInput(input, problem))
    {
        err << PROGRAM << ": cannot read " << Quoted(options.input) << ": " << problem << "\n";
        return ExitCode::BAD_INPUT;
    }
    if (!CheckOutput(input, output, problem))
    {
        err << PROGRAM << ": cannot write " << Quoted(options.output) << ": " << problem << "\n";
        return ExitCode::BAD_OUTPUT;
    }
    // An output that is a symbolic link is replaced at the file it names.
    std::error_code linkCode;
    const fs::path target = fs::is_symlink(output, linkCode) ? fs::weakly_canonical(output, linkCode) : output;
    TemporaryFile partial(TemporaryBeside(target));
    const std::optional<GP_Path> songPath = FrameworkPath(input);
    const std::optional<GP_Path> wavePath = FrameworkPath(partial.Path());
    if (!songPath || !wavePath)
    {
        err << PROGRAM << ": file names with a backslash are not supported\n";
        return !songPath ? ExitCode::BAD_INPUT : ExitCode::BAD_OUTPUT;
    }

    EngineModuleScope modules(EngineModuleSet::PLAYER);
    if (!modules.Ready())
    {
        err << PROGRAM << ": the player's modules could not be started\n";
        return ExitCode::RENDER_FAILED;
    }

    // The engine renders its voices in two shares; the second render thread
    // takes one of them while the first renders the other.
    SettingsValues& settings = Settings::Values();
    settings.multiProcessorSupport = true;
    settings.multiProcessorActive = (options.threads == 0 ? (GP_ProcessorCount >= 2 ? 2u : 1u) : options.threads) == 2;

    std::unique_ptr<PlayerPlugin> player;
    try
    {
        player = std::make_unique<PlayerPlugin>(&HostCallback);
    }
    catch (const std::bad_alloc&)
    {
        player.reset();
    }
    if (player == nullptr || player->GetEffect() == nullptr || player->GetEngine() == nullptr)
    {
        err << PROGRAM << ": out of memory for the player\n";
        return ExitCode::RENDER_FAILED;
    }
    // As a host switches an instrument on: the rate, the block size, then
    // the first activation (outputs, MIDI input ports, the default multi).
    ShellPlugin& effect = *player->GetEffect();
    effect.SetSampleRate(static_cast<float>(options.rate));
    effect.SetBlockSize(BLOCK_FRAMES);
    effect.Resume();
    // The player's load command: stop, the default multi (the sound set),
    // the song, then each channel's first program change. Without the sound
    // set every channel keeps the built-in instrument of the first
    // activation.
    player->StopAndRewind();
    // The multi loads through the player's model, as the player's own load
    // command does: output silent meanwhile, the user's voice limit applied.
    PlayerUIModel model;
    model.SetEngine(player->GetEngine());
    model.ReadMaxVoicesSetting();
    if (options.voices != 0)
        model.UseMaxVoices(static_cast<int32_t>(options.voices));
    const bool soundSet = model.LoadMulti(PlayerUIModel::DEFAULT_MULTI, true);
    defaultinstrument::InstallWhenRackEmpty(*player->GetEngine());
    if (!player->GetEngine()->rack.HasUsedSlot())
    {
        err << PROGRAM << ": the built-in instrument could not be loaded\n";
        return ExitCode::RENDER_FAILED;
    }

    SeqMidiFileError readError;
    if (!player->LoadMidiFile(*songPath, &readError))
    {
        err << PROGRAM << ": cannot read " << Quoted(options.input) << ": " << readError.message;
        if (readError.offset >= 0)
            err << " (at byte " << readError.offset << ")";
        err << "\n";
        return ExitCode::BAD_INPUT;
    }
    if (!soundSet)
        err << PROGRAM << ": " << SoundSetName() << " cannot be loaded; every channel plays the built-in \""
            << defaultinstrument::NAME << "\"\n";
    PostChannelPrograms(*player);

    ProgressBar bar(err, !options.quiet, console);
    RenderFileOptions renderOptions;
    renderOptions.bitsPerSample = options.bits;
    renderOptions.pollMilliseconds = 100;
    renderOptions.writerThread = options.writerThread;
    renderOptions.progress = [&bar](float fraction) { bar.Show(fraction); };
    const RenderFileResult result = RenderPlayerToWaveFile(*player, *wavePath, renderOptions);
    bar.Finish();
    effect.Suspend();

    switch (result.status)
    {
    case RenderFileStatus::OK:
        break;
    case RenderFileStatus::CANNOT_OPEN_FILE:
    case RenderFileStatus::CANNOT_OPEN_STREAM:
        err << PROGRAM << ": cannot write " << Quoted(options.output) << ": " << result.detail << "\n";
        return ExitCode::BAD_OUTPUT;
    case RenderFileStatus::NO_RENDER_THREAD:
        err << PROGRAM << ": " << result.detail << "\n";
        return ExitCode::RENDER_FAILED;
    case RenderFileStatus::WRITE_FAILED:
        err << PROGRAM << ": writing " << Quoted(options.output) << " failed: " << result.detail << "\n";
        return ExitCode::RENDER_FAILED;
    }

    // The file on disk must hold every frame: a write the C library only
    // failed when it flushed on closing shows here.
    uint32_t bytes = 0;
    WaveFileWriter::BytesPerSample(options.bits, bytes);
    const uint64_t expected = 44 + result.framesWritten * 2 * bytes;
    std::error_code code;
    const uintmax_t size = fs::file_size(partial.Path(), code);
    if (code || size != expected)
    {
        err << PROGRAM << ": writing " << Quoted(options.output) << " failed: the file holds " << size
            << " bytes instead of " << expected << "\n";
        return ExitCode::RENDER_FAILED;
    }
    fs::rename(partial.Path(), target, code);
    if (code)
    {
        err << PROGRAM << ": writing " << Quoted(options.output) << " failed: " << code.message() << "\n";
        return ExitCode::RENDER_FAILED;
    }
    partial.Keep();
    out << "Rendered " << options.input << " (" << Seconds(result.totalFrames, result.sampleRate) << " at "
        << result.sampleRate << " Hz, "
        << (options.bits == 32 ? std::string("32-bit float") : std::to_string(options.bits) + "-bit")
        << ") to " << options.output << " with "
        << (soundSet ? SoundSetName() : std::string("the built-in \"") + defaultinstrument::NAME + "\"") << "\n";
    if (outputComplete != nullptr)
    {
        out.flush();
        err.flush();
        defaultinstrument::RemoveToneFile();
        outputComplete(ExitCode::OK);
    }
    return ExitCode::OK;
}
} // namespace

ExitCode RunRenderProgram(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                          const ConsoleOptions& console, OutputCompleteHandler outputComplete)
{
    try
    {
        return RunUnguarded(args, out, err, console, outputComplete);
    }
    catch (const std::exception& e)
    {
        err << PROGRAM << ": " << e.what() << "\n";
    }
    catch (...)
    {
        err << PROGRAM << ": an unexpected failure\n";
    }
    return ExitCode::RENDER_FAILED;
}

} // namespace renderprogram
