/*
 * Runs the command-line host from argument list to exit code. ParseOptions turns the words into an
 * Options value, and RunHostProgram then finds the plug-in, prepares the MIDI and length, loads
 * the plug-in and applies program and parameters. From there it opens the editor, prints
 * information, or renders through a sink that measures the peak and feeds the WAV writer. Each
 * stage depends on the one before, and a failure prints one message to the error stream and
 * returns the matching exit code.
 */
#include "host/HostProgram.h"

#include "host/HostEditor.h"
#include "host/HostMidi.h"
#include "host/MidiFileInput.h"
#include "host/VstHost.h"
#include "host/WavWriter.h"
#include "platform/vst/PF_VstLibrary.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

namespace host
{

namespace vst = platform::vst;

namespace
{

constexpr const char* PROGRAM = "quaverly-host";
// One day, 86400 s. The error texts for length and tail spell this number out, so they must change
// with it.
constexpr double MAX_LENGTH_SECONDS = 24.0 * 3600.0;

// What the command line asked for, with defaults for what it left out. The optional members keep
// "not given" apart from a real value, and an empty string means the same for the file names. The
// contents can be relied on only after ParseOptions has returned true, and with help set the
// plug-in name may still be empty.
struct Options
{
    std::string plugin;
    std::string output;
    HostSettings settings;
    // When absent, the length is worked out from the end of the notes plus tailSeconds; when
    // given, the tail plays no part.
    std::optional<double> lengthSeconds;
    double tailSeconds = 1.0;
    std::vector<Note> notes;
    std::string midiFile;
    std::string stateFile; // where the plug-in's state goes after the render
    std::vector<std::pair<int32_t, float>> parameters;
    // When absent, no program is selected and the plug-in stays on the one it starts with.
    std::optional<int32_t> program;
    bool infoOnly = false;
    bool help = false;
    bool editor = false;
    std::string editorSnapshot;
    std::optional<int32_t> ticks;
};

// Accepts the text only if the whole of it is one number that fits T, so "512x", "" and an int32_t
// overflow all fail. On failure out keeps its old value. Range limits are left to the caller.
template <typename T>
bool ParseNumber(const std::string& text, T& out)
{
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    // from_chars accepts "nan" and "inf" for floating-point types. A NaN would slip through
    // callers' checks such as value < 0 || value > 1, since both comparisons are false.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value))
            return false;
    out = value;
    return true;
}

// Splits at the first equals sign, so "3=0.5" gives index 3 and value 0.5. The inline form
// "--param=3=0.5" works too, because ParseOptions also cuts at the first sign and leaves "3=0.5"
// as the value.
bool ParseParameter(const std::string& text, std::pair<int32_t, float>& out)
{
    size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    int32_t index = 0;
    float value = 0.0f;
    if (!ParseNumber(text.substr(0, equals), index) || !ParseNumber(text.substr(equals + 1), value))
        return false;
    // Only the lower bound of the index can be checked here; the number of parameters is known
    // once the plug-in is loaded, and RunHostProgram checks it then.
    if (index < 0 || value < 0.0f || value > 1.0f)
        return false;
    out = {index, value};
    return true;
}

// Parses the command line; false with `error` for anything malformed.
bool ParseOptions(std::span<const std::string> args, Options& options, std::string& error)
{
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i)
    {
        std::string arg = args[i];
        std::string value;
        bool hasInlineValue = false;
        // Only words with two dashes are split, as "--rate=48000" into "--rate" and "48000". A
        // plug-in path containing an equals sign stays whole, and so does "-r=48000", which ends
        // up as an unknown option.
        if (arg.rfind("--", 0) == 0)
        {
            size_t equals = arg.find('=');
            if (equals != std::string::npos)
            {
                value = arg.substr(equals + 1);
                arg = arg.substr(0, equals);
                hasInlineValue = true;
            }
        }
        // Fetches the option's value from the inline part or from the next word. It advances the
        // loop's own i, so the next word is not read again as an option or a file. That word is
        // taken even when it starts with a dash.
        auto takeValue = [&](std::string& into) {
            if (hasInlineValue)
            {
                into = value;
                return true;
            }
            if (i + 1 >= args.size())
            {
                error = "option " + arg + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };

        std::string text;
        if (arg == "-h" || arg == "--help")
        {
            options.help = true;
        }
        else if (arg == "--info")
        {
            options.infoOnly = true;
        }
        else if (arg == "--editor")
        {
            options.editor = true;
        }
        else if (arg == "--editor-snapshot")
        {
            if (!takeValue(options.editorSnapshot))
                return false;
            // An empty name must be refused here because later code reads an empty editorSnapshot
            // as "no snapshot asked for".
            if (options.editorSnapshot.empty())
            {
                error = "option --editor-snapshot needs a file name";
                return false;
            }
        }
        else if (arg == "--ticks")
        {
            int32_t ticks = 0;
            if (!takeValue(text))
                return false;
            // Zero is valid and is also the default. At 40 ms per tick the upper limit of 100000
            // ticks amounts to 4000 s.
            if (!ParseNumber(text, ticks) || ticks < 0 || ticks > MAX_EDITOR_TICKS)
            {
                error = "ticks '" + text + "': expected a count from 0 to " + std::to_string(MAX_EDITOR_TICKS);
                return false;
            }
            options.ticks = ticks;
        }
        else if (arg == "--offline")
        {
            options.settings.offline = true;
        }
        else if (arg == "-o" || arg == "--output")
        {
            if (!takeValue(options.output))
                return false;
        }
        else if (arg == "-r" || arg == "--rate")
        {
            int32_t rate = 0;
            if (!takeValue(text))
                return false;
            if (!ParseNumber(text, rate) || rate < 1000 || rate > 1536000)
            {
                error = "sample rate '" + text + "': expected whole hertz from 1000 to 1536000";
                return false;
            }
            // Reading whole hertz means the later casts of the rate to an integer, for the WAV
            // writer and the final report, lose nothing.
            options.settings.sampleRate = rate;
        }
        else if (arg == "-b" || arg == "--block")
        {
            if (!takeValue(text))
                return false;
            // The number is parsed straight into the settings and checked afterwards, so a refused
            // value such as 0 stays there. The caller must not use options after a false return;
            // the tail and tempo options work the same way.
            if (!ParseNumber(text, options.settings.blockSize) || options.settings.blockSize < 1 ||
                options.settings.blockSize > 65536)
            {
                error = "block size '" + text + "': expected frames from 1 to 65536";
                return false;
            }
        }
        else if (arg == "-l" || arg == "--length")
        {
            double seconds = 0.0;
            if (!takeValue(text))
                return false;
            if (!ParseNumber(text, seconds) || seconds <= 0.0 || seconds > MAX_LENGTH_SECONDS)
            {
                error = "length '" + text + "': expected seconds above 0 and at most 86400";
                return false;
            }
            options.lengthSeconds = seconds;
        }
        else if (arg == "--tail")
        {
            if (!takeValue(text))
                return false;
            if (!ParseNumber(text, options.tailSeconds) || options.tailSeconds < 0.0 ||
                options.tailSeconds > MAX_LENGTH_SECONDS)
            {
                error = "tail '" + text + "': expected seconds from 0 to 86400";
                return false;
            }
        }
        else if (arg == "-n" || arg == "--note")
        {
            Note note;
            if (!takeValue(text))
                return false;
            // ParseNote has already written the full message into error, so nothing is added here.
            if (!ParseNote(text, note, error))
                return false;
            options.notes.push_back(note);
        }
        else if (arg == "--midi")
        {
            if (!takeValue(options.midiFile))
                return false;
        }
        else if (arg == "--state")
        {
            if (!takeValue(options.stateFile))
                return false;
        }
        else if (arg == "--tempo")
        {
            if (!takeValue(text))
                return false;
            if (!ParseNumber(text, options.settings.tempoBpm) || options.settings.tempoBpm <= 0.0 ||
                options.settings.tempoBpm > 1000.0)
            {
                error = "tempo '" + text + "': expected beats per minute above 0 and at most 1000";
                return false;
            }
        }
        else if (arg == "--param")
        {
            std::pair<int32_t, float> parameter;
            if (!takeValue(text))
                return false;
            if (!ParseParameter(text, parameter))
            {
                error = "parameter '" + text + "': expected INDEX=VALUE with a value from 0 to 1";
                return false;
            }
            options.parameters.push_back(parameter);
        }
        else if (arg == "--program")
        {
            int32_t program = 0;
            if (!takeValue(text))
                return false;
            if (!ParseNumber(text, program) || program < 0)
            {
                error = "program '" + text + "': expected a program number, 0 or more";
                return false;
            }
            options.program = program;
        }
        else if (arg.size() > 1 && arg[0] == '-')
        {
            error = "unknown option " + arg;
            return false;
        }
        else
        {
            positional.push_back(arg);
        }
    }
    // Help needs no plug-in, so the checks on the combination of arguments are skipped. The loop
    // has still read every word, so a malformed option beside --help is an error.
    if (options.help)
        return true;
    if (positional.empty())
    {
        error = "no plug-in given";
        return false;
    }
    // A second positional argument and -o both name the output file, so giving the two together is
    // refused rather than letting one win.
    if (positional.size() > 2 || (positional.size() == 2 && !options.output.empty()))
    {
        error = "too many arguments; give the plug-in and at most one output file";
        return false;
    }
    options.plugin = positional[0];
    if (positional.size() == 2)
        options.output = positional[1];
    const bool snapshot = !options.editorSnapshot.empty();
    // Rendering is the mode that remains when the count is 0.
    const int32_t modes = (options.editor ? 1 : 0) + (snapshot ? 1 : 0) + (options.infoOnly ? 1 : 0);
    if (modes > 1)
    {
        error = "give one of --info, --editor and --editor-snapshot";
        return false;
    }
    // Tests whether the option was given, not its value, so "--ticks 0" without a snapshot is
    // refused as well.
    if (options.ticks && !snapshot)
    {
        error = "--ticks goes with --editor-snapshot";
        return false;
    }
    if ((options.editor || snapshot) &&
        (!options.output.empty() || !options.notes.empty() || !options.midiFile.empty()))
    {
        error = "the editor options render nothing: give no output file, notes or MIDI file";
        return false;
    }
    if (!options.midiFile.empty() && !options.notes.empty())
    {
        error = "give notes or a MIDI file, not both";
        return false;
    }
    return true;
}

// The category number is used directly as the index, so the order of the table must follow the VST
// 2 category numbers: 2 gives "synth". Numbers outside the table, negative ones included, give
// "unknown".
const char* CategoryName(int32_t category)
{
    static constexpr const char* NAMES[] = {"unknown",     "effect",       "synth",       "analysis",
                                            "mastering",   "spatialiser",  "room effect", "surround effect",
                                            "restoration", "offline",      "shell",       "generator"};
    if (category < 0 || category >= static_cast<int32_t>(std::size(NAMES)))
        return "unknown";
    return NAMES[category];
}

// Joins the names of the set bits in table order, so a plug-in with the editor and synth flags
// gives "editor, synth". Bits without a table entry are left out, and if nothing matches the text
// is "none".
std::string FlagNames(int32_t flags)
{
    static constexpr std::pair<int32_t, const char*> NAMES[] = {
        {vst::effFlagsHasEditor, "editor"},         {vst::effFlagsHasClip, "clip"},
        {vst::effFlagsHasVu, "vu"},                 {vst::effFlagsCanMono, "mono"},
        {vst::effFlagsCanReplacing, "replacing"},   {vst::effFlagsProgramChunks, "chunks"},
        {vst::effFlagsIsSynth, "synth"},            {vst::effFlagsNoSoundInStop, "silent-when-stopped"},
        {vst::effFlagsExtIsAsync, "async"},         {vst::effFlagsExtHasBuffer, "external-buffer"},
    };
    std::string text;
    for (const auto& [bit, name] : NAMES)
    {
        if ((flags & bit) != 0)
        {
            if (!text.empty())
                text += ", ";
            text += name;
        }
    }
    return text.empty() ? "none" : text;
}

// Takes the general facts from one QueryInfo call, while parameter names, displays and values are
// asked for one by one. That list is printed only for --info; a normal render prints just the part
// above it.
void PrintInfo(std::ostream& out, VstHost& host, bool withParameters)
{
    PluginInfo info = host.QueryInfo();
    out << "Plug-in:     " << host.Path().string() << " (entry " << host.EntryName() << ")\n";
    out << "Name:        " << info.effectName << "\n";
    out << "Vendor:      " << info.vendorString << "\n";
    out << "Product:     " << info.productString << "\n";
    out << "Versions:    plug-in " << info.version << ", vendor " << info.vendorVersion << ", VST interface "
        << info.vstVersion << "\n";
    out << "Unique id:   " << FourCharText(info.uniqueID) << "\n";
    out << "Category:    " << CategoryName(info.category) << "\n";
    out << "Audio:       " << info.numInputs << " inputs, " << info.numOutputs << " outputs, latency "
        << info.initialDelay << " frames\n";
    out << "Programs:    " << info.numPrograms << " (current \"" << info.programName << "\")\n";
    out << "Parameters:  " << info.numParams << "\n";
    out << "Flags:       " << FlagNames(info.flags) << "\n";
    out << "Can do:     ";
    // The sign of the answer carries the meaning: positive is yes, negative is no, and zero means
    // the plug-in did not say.
    for (const auto& [word, answer] : info.capabilities)
        out << " " << word << "=" << (answer > 0 ? "yes" : answer < 0 ? "no" : "?");
    out << "\n";
    out << "Wants MIDI:  " << (host.WantsMidi() ? "yes" : "not announced") << "\n";
    if (withParameters)
    {
        for (int32_t i = 0; i < info.numParams; ++i)
            out << "  parameter " << i << ": " << host.ParameterName(i) << " = " << host.ParameterDisplay(i)
                << " " << host.ParameterLabel(i) << " (" << host.GetParameter(i) << ")\n";
    }
}

// The plug-in's state as the host would store it with a project.
bool WriteState(VstHost& host, const std::string& file, std::string& error)
{
    // The state is fetched before the file is opened, so a plug-in that returns nothing does not
    // cause an existing file to be truncated.
    const std::vector<uint8_t> chunk = host.GetChunk(false);
    if (chunk.empty())
    {
        error = "the plug-in gave no state to write to " + file;
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    // Closing flushes the buffered bytes, so a full disk may show up only now. The test after it
    // also covers a failed open, since writing to a failed stream does nothing and leaves the
    // error set.
    out.close();
    if (!out)
    {
        error = "cannot write the state to " + file;
        return false;
    }
    return true;
}

} // namespace

std::string HostProgramUsage()
{
    // The defaults, ranges and exit codes below are plain text. They have to be kept in step by
    // hand with Options, ParseOptions and ExitCode.
    std::ostringstream text;
    text << "usage: " << PROGRAM << " PLUGIN [OUTPUT.wav] [options]\n"
         << "Renders a VST 2 plug-in to a 32-bit float WAV file.\n\n"
         << "  PLUGIN                 path of a VST 2 plug-in (.so), or a name looked up in VST_PATH,\n"
         << "                         LXVST_PATH, else ~/.vst, /usr/local/lib/vst and /usr/lib/vst\n"
         << "  OUTPUT.wav, -o FILE    file to write (default: the plug-in's name with .wav, here)\n"
         << "  -r, --rate HZ          sample rate (default 44100)\n"
         << "  -b, --block FRAMES     block size (default 512)\n"
         << "  -n, --note K,V,S,L[,C] a note: key 0-127, velocity 1-127, start and length in seconds,\n"
         << "                         channel 1-16 (default 1); repeatable. Without notes a short\n"
         << "                         C major phrase plays\n"
         << "  --midi FILE            a Standard MIDI File to play instead of notes\n"
         << "  --state FILE           after the render, write the plug-in's state (its bank chunk) to FILE\n"
         << "  -l, --length SECONDS   length of the render (default: the last note's end plus the tail)\n"
         << "  --tail SECONDS         time after the last note (default 1)\n"
         << "  --tempo BPM            tempo the host reports (default 120)\n"
         << "  --offline              report the offline process level while rendering\n"
         << "  --program N            select program N before rendering\n"
         << "  --param INDEX=VALUE    set a parameter (0 to 1) before rendering; repeatable\n"
         << "  --info                 print the plug-in's names, capabilities and parameters, render nothing\n"
         << "  --editor               open the plug-in's editor in a window (needs an X11 display) until it\n"
         << "                         is closed; renders nothing\n"
         << "  --editor-snapshot PNG  open the editor without a window and write what it shows as a PNG\n"
         << "                         file; renders nothing\n"
         << "  --ticks N              with --editor-snapshot: let the editor run N timer ticks (40 ms\n"
         << "                         each) before the picture is taken (default 0)\n"
         << "  -h, --help             this text\n\n"
         << "Exit codes: 0 done, 2 bad command line or input, 3 plug-in not loadable, 4 render or write failed.\n";
    return text.str();
}

// Works from cheap checks to costly steps: arguments, plug-in path, MIDI input and output path are
// settled before the plug-in is loaded. Program and parameters are applied before the modes part
// ways, so they take effect for the editor, --info and a render alike.
ExitCode RunHostProgram(std::span<const std::string> args, std::ostream& out, std::ostream& err)
{
    Options options;
    std::string error;
    if (!ParseOptions(args, options, error))
    {
        err << PROGRAM << ": " << error << "\nTry '" << PROGRAM << " --help'.\n";
        return ExitCode::USAGE;
    }
    if (options.help)
    {
        out << HostProgramUsage();
        return ExitCode::OK;
    }

    std::filesystem::path pluginPath = vst::FindPlugin(options.plugin, vst::DefaultPluginFolders());
    if (pluginPath.empty())
    {
        err << PROGRAM << ": plug-in not found: " << options.plugin
            << " (not a file here, nor in the VST folders)\n";
        return ExitCode::LOAD_FAILED;
    }

    // The MIDI to play, read before the plug-in so a bad input costs nothing.
    const double rate = options.settings.sampleRate;
    std::vector<TimedMidi> messages;
    double endSeconds = 0.0;
    if (!options.midiFile.empty())
    {
        if (!LoadMidiFile(options.midiFile, rate, messages, endSeconds, error))
        {
            err << PROGRAM << ": " << error << "\n";
            return ExitCode::USAGE;
        }
    }
    else
    {
        // The phrase stands in whenever neither notes nor a MIDI file were given, in the editor
        // and --info modes too. That gives those modes a length above zero for the check below.
        if (options.notes.empty())
            options.notes = DefaultPhrase();
        messages = NotesToMidi(options.notes, rate);
        endSeconds = NotesEndSeconds(options.notes);
    }
    // An explicit length is used as it is and may cut notes off. Otherwise the tail is added: the
    // default phrase ends at 2 s, plus 1 s of tail gives 3 s, or 132300 frames at 44100 Hz. The
    // cap keeps a long MIDI file within the limit that --length has.
    double lengthSeconds = options.lengthSeconds.value_or(std::min(endSeconds + options.tailSeconds, MAX_LENGTH_SECONDS));
    int64_t lengthFrames = std::llround(lengthSeconds * rate);
    // A positive length can still round to nothing: 0.00001 s at 44100 Hz is 0.441 frames.
    if (lengthFrames < 1)
    {
        err << PROGRAM << ": nothing to render: the length is 0 frames\n";
        return ExitCode::USAGE;
    }

    // Only the stem of the plug-in's path is used, so "/usr/lib/vst/Name.so" gives "Name.wav" in
    // the current folder and not beside the plug-in.
    std::filesystem::path outputPath =
        options.output.empty() ? std::filesystem::path(pluginPath.stem().string() + ".wav")
                               : std::filesystem::path(options.output);
    std::error_code ec;
    // Compares the files themselves, so a link or another spelling of the path is caught before
    // the writer could overwrite the plug-in. With ec passed, an output that does not exist yet
    // gives false instead of an exception.
    if (!options.infoOnly && std::filesystem::equivalent(outputPath, pluginPath, ec))
    {
        err << PROGRAM << ": the output " << outputPath.string() << " is the plug-in itself\n";
        return ExitCode::USAGE;
    }

    HostError hostError;
    std::unique_ptr<VstHost> host = VstHost::Load(pluginPath, options.settings, hostError);
    if (!host)
    {
        err << PROGRAM << ": cannot load plug-in: " << hostError.message << "\n";
        return ExitCode::LOAD_FAILED;
    }
    // The program goes first because a VST 2 program carries its own parameter values; selecting
    // it after the loop could undo the --param settings.
    if (options.program)
        host->SetProgram(*options.program);
    for (const auto& [index, value] : options.parameters)
    {
        // Indexes count from 0, so with 8 parameters the highest valid one is 7. Parameters listed
        // before a bad one have already been set, but the run ends before anything is rendered.
        if (index >= host->Effect()->numParams)
        {
            err << PROGRAM << ": parameter " << index << " does not exist; the plug-in has "
                << host->Effect()->numParams << "\n";
            return ExitCode::USAGE;
        }
        host->SetParameter(index, value);
    }
    if (options.editor || !options.editorSnapshot.empty())
    {
        const bool done = options.editor ? RunEditorWindow(*host, out, error)
                                         : WriteEditorSnapshot(*host, options.editorSnapshot,
                                                               options.ticks.value_or(0), out, error);
        // Closes the plug-in on success and failure alike, before the result is examined.
        host->Close();
        if (!done)
        {
            err << PROGRAM << ": " << error << "\n";
            return ExitCode::RENDER_FAILED;
        }
        return ExitCode::OK;
    }
    PrintInfo(out, *host, options.infoOnly);
    if (options.infoOnly)
        return ExitCode::OK;
    // Checked after PrintInfo, so the user has already seen the input and output counts when this
    // message appears.
    if (host->NumOutputs() < 1)
    {
        err << PROGRAM << ": the plug-in has no audio outputs; nothing to render\n";
        return ExitCode::RENDER_FAILED;
    }

    WavWriter writer;
    if (!writer.Open(outputPath, host->NumOutputs(), static_cast<uint32_t>(rate), error))
    {
        err << PROGRAM << ": " << error << "\n";
        return ExitCode::RENDER_FAILED;
    }
    float peak = 0.0f;
    // Kept apart from hostError so that a failed write can be told from a failure in the plug-in;
    // when it is set, its text is the one reported.
    std::string writeError;
    // Receives the rendered audio piece by piece, so the whole render need not be held in memory.
    // It follows the peak over all channels and hands the writer's result back to Render. fmax
    // returns the other operand when one is NaN, so a NaN sample does not wipe out the peak found
    // so far.
    auto sink = [&](std::span<const float* const> channels, int32_t frames) {
        for (const float* channel : channels)
            for (int32_t i = 0; i < frames; ++i)
                peak = std::fmax(peak, std::fabs(channel[i]));
        return writer.Write(channels, frames, writeError);
    };
    if (!host->Render(messages, lengthFrames, sink, hostError))
    {
        err << PROGRAM << ": rendering failed: " << (writeError.empty() ? hostError.message : writeError) << "\n";
        return ExitCode::RENDER_FAILED;
    }
    // Read while the plug-in is still open, since the report that uses it comes after Close.
    const int32_t channels = host->NumOutputs();
    // The state is taken after the render, so it includes what playing changed, and before Close,
    // because the chunk comes from the running plug-in.
    if (!options.stateFile.empty() && !WriteState(*host, options.stateFile, error))
    {
        err << PROGRAM << ": " << error << "\n";
        return ExitCode::RENDER_FAILED;
    }
    host->Close();
    // Closing the file can fail too, so success is reported only after this call.
    if (!writer.Close(error))
    {
        err << PROGRAM << ": " << error << "\n";
        return ExitCode::RENDER_FAILED;
    }
    out << "Wrote " << outputPath.string() << ": " << lengthFrames << " frames (" << lengthSeconds << " s), "
        << channels << " channels, " << static_cast<int64_t>(rate) << " Hz, 32-bit float, peak ";
    // Full scale 1.0 gives 0 dBFS and 0.5 gives about -6.02. Float samples may exceed 1.0, which
    // shows as a positive figure. Zero is handled apart because its logarithm is minus infinity.
    if (peak > 0.0f)
        out << 20.0 * std::log10(peak) << " dBFS\n";
    else
        out << "silent\n";
    return ExitCode::OK;
}

} // namespace host
