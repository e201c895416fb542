#include "extensions/converter/PatchWriter.h"

#include "engine/patchfiles/PatchPreamble.h"
#include "engine/patchfiles/ProductVersion.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace sfconv
{
namespace
{
namespace fs = std::filesystem;

// Voices per program voice group, and the slot's own.
constexpr int32_t PROGRAM_VOICES = 64;
constexpr int32_t SLOT_VOICES = 32;
// Depth of the velocity's control of the level.
constexpr float VELOCITY_TO_VOLUME = 0.8f;
// The group inserts: the low-pass first, the send levels last, after the
// amplifier, so that what goes to the sends follows the volume envelope.
constexpr int32_t FILTER_INSERT = 0;
constexpr int32_t SEND_LEVELS_INSERT = 7;
// The controllers that scale the sends, and the value each takes until the
// channel sends it (percent of 127: the General MIDI defaults 40 and 0).
constexpr int32_t REVERB_CONTROLLER = 91;
constexpr int32_t CHORUS_CONTROLLER = 93;
constexpr int32_t REVERB_CONTROLLER_START = 31;
constexpr int32_t CHORUS_CONTROLLER_START = 0;

bool HasSends(const MappedGroup& g) noexcept
{
    return g.reverbSend > 0.0f || g.chorusSend > 0.0f;
}
// The pitch wheel's depth at the default bend range of two semitones, in
// octaves.
constexpr float BEND_OCTAVES = 2.0f / 12.0f;
// The vibrato depth a controller at its top adds: 50 cents.
constexpr float CONTROLLER_VIBRATO_OCTAVES = 50.0f / 1200.0f;
// Smoothing of controller changes (ms): level and pan glide, the wheel
// follows closely.
constexpr float LEVEL_SMOOTHING_MS = 10.0f;
constexpr float BEND_SMOOTHING_MS = 2.0f;

// XML text built line by line with a two-blank indent per level.
class XmlText
{
public:
    void Line(int32_t level, const std::string& text)
    {
        out.append(static_cast<size_t>(level) * 2, ' ');
        out += text;
        out += '\n';
        ++lines;
    }
    void Value(int32_t level, const char* name, const std::string& value)
    {
        Line(level, std::string("<V name=\"") + name + "\" value=\"" + value + "\"/>");
    }
    void Value(int32_t level, const char* name, int32_t value) { Value(level, name, std::to_string(value)); }
    void Value(int32_t level, const char* name, float value) { Value(level, name, Number(value)); }

    static std::string Number(float value)
    {
        char buffer[48];
        std::snprintf(buffer, sizeof(buffer), "%.9g", static_cast<double>(value));
        return buffer;
    }

    std::string out;
    uint32_t lines = 0;
};

std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void WriteEnvelope(XmlText& x, int32_t level, const Ahdsr& e)
{
    x.Line(level, "<Envelope type=\"ahdsr\" version=\"0.70\">");
    x.Value(level + 1, "attack", e.attack);
    x.Value(level + 1, "decay", e.decay);
    x.Value(level + 1, "hold", e.hold);
    x.Value(level + 1, "release", e.release);
    x.Value(level + 1, "sustain", e.sustain);
    x.Line(level, "</Envelope>");
}

struct TargetAmount
{
    const char* target;
    float intensity;
    int32_t insert = -1; // the group insert slot that owns the target; -1 the voice
};

void WriteTargets(XmlText& x, int32_t level, std::initializer_list<TargetAmount> targets)
{
    x.Line(level, "<Targets>");
    int32_t index = 0;
    for (const TargetAmount& t : targets)
    {
        if (t.intensity == 0.0f)
            continue;
        x.Line(level + 1, "<Target index=\"" + std::to_string(index++) + "\">");
        x.Value(level + 2, "target", std::string(t.target));
        x.Value(level + 2, "intensity", t.intensity);
        if (t.insert >= 0)
            x.Value(level + 2, "targetObjIdx", t.insert);
        x.Line(level + 1, "</Target>");
    }
    x.Line(level, "</Targets>");
}

void WriteLfo(XmlText& x, int32_t level, int32_t index, const char* name, float rate, float delay,
              std::initializer_list<TargetAmount> targets)
{
    x.Line(level, "<Z2_IntMod index=\"" + std::to_string(index) + "\" version=\"0.60\">");
    WriteTargets(x, level + 1, targets);
    x.Value(level + 1, "name", std::string(name));
    x.Value(level + 1, "frequency", rate);
    x.Line(level + 1, "<LFO type=\"sine\" version=\"0.50\">");
    x.Value(level + 2, "delay", delay);
    x.Line(level + 1, "</LFO>");
    x.Line(level, "</Z2_IntMod>");
}

// One external modulator: its source (controller number for "midiCC"),
// one target, the smoothing time, the value it starts from (percent, -1:
// none) and, when given, all 128 points of its curve.
struct ControllerRoute
{
    const char* name;
    const char* source;
    int32_t controller; // for "midiCC"
    TargetAmount target;
    int32_t lfo = -1; // the target is the intensity of this internal modulator
    float smoothingMs = 0.0f;
    int32_t initialPercent = -1;
    const float* curve = nullptr;
};

void WriteControllerRoute(XmlText& x, int32_t level, int32_t index, const ControllerRoute& r)
{
    x.Line(level, "<Z2_ExtMod index=\"" + std::to_string(index) + "\" version=\"0.90\">");
    const int32_t in = level + 1;
    x.Line(in, "<Targets>");
    x.Line(in + 1, "<Target index=\"0\">");
    x.Value(in + 2, "target", std::string(r.target.target));
    x.Value(in + 2, "intensity", r.target.intensity);
    if (r.lfo >= 0)
        x.Value(in + 2, "targetObjIdx", r.lfo);
    x.Line(in + 1, "</Target>");
    x.Line(in, "</Targets>");
    x.Value(in, "source", std::string(r.source));
    if (std::string(r.source) == "midiCC")
        x.Value(in, "ccNumber", r.controller);
    if (r.smoothingMs > 0.0f)
        x.Value(in, "delay", r.smoothingMs);
    x.Value(in, "name", std::string(r.name));
    if (r.initialPercent >= 0)
        x.Value(in, "initialValue", r.initialPercent);
    if (r.curve != nullptr)
    {
        x.Line(in, "<ModTable version=\"0.0\">");
        for (int32_t k = 0; k < 128; ++k)
        {
            char name[8];
            std::snprintf(name, sizeof(name), "t%d", static_cast<int>(k));
            x.Value(in + 1, name, r.curve[k]);
        }
        x.Line(in, "</ModTable>");
    }
    x.Line(level, "</Z2_ExtMod>");
}

// The curves of the level and pan controllers, over the controller's 128
// values.
struct ControllerCurves
{
    float level[128];     // (v / 127)^2: 40 log10(127 / v) dB below full
    float panLeft[128];   // 1 at 0 down to 0 at 63
    float panRight[128];  // 0 up to 64, 1 at 127
    ControllerCurves()
    {
        for (int32_t v = 0; v < 128; ++v)
        {
            const float f = static_cast<float>(v) / 127.0f;
            level[v] = f * f;
            panLeft[v] = v < 63 ? static_cast<float>(63 - v) / 63.0f : 0.0f;
            panRight[v] = v > 64 ? static_cast<float>(v - 64) / 63.0f : 0.0f;
        }
    }
};

// How a General MIDI channel's controllers reach the group, as the
// SoundFont's default modulators route them: velocity lowers the level; the
// pitch wheel bends by two semitones (the engine scales the wheel's value by
// the channel's bend range and adds its tuning); volume (7) and expression
// (11) lower the level on the concave curve and multiply; pan (10) moves
// the voice from hard left (0) through the centre (64) to hard right (127);
// the modulation wheel (1) and the channel pressure bring in the vibrato
// LFOs wheelLfo and pressureLfo. Level, pan and wheel changes are smoothed
// so that they never step. Answers the number of modulators written.
int32_t WriteControllerModulators(XmlText& x, int32_t level, int32_t wheelLfo, int32_t pressureLfo)
{
    static const ControllerCurves curves;
    const ControllerRoute routes[] = {
        // The velocity lowers the level as the SoundFont's default velocity
        // modulator does (960 cB on its concave curve): the sampler's level
        // factor (1 - 0.8 (1 - v))^3 lies within 1 dB of that curve down to
        // velocity 20.
        {"Velocity", "velocity", 0, {"volume", VELOCITY_TO_VOLUME}},
        {"Pitch Wheel", "pitchBend", 0, {"pitch", BEND_OCTAVES}, -1, BEND_SMOOTHING_MS},
        {"Volume", "midiCC", 7, {"volume", 1.0f}, -1, LEVEL_SMOOTHING_MS, 79, curves.level},
        {"Expression", "midiCC", 11, {"volume", 1.0f}, -1, LEVEL_SMOOTHING_MS, 100, curves.level},
        {"Pan Left", "midiCC", 10, {"pan", -1.0f}, -1, LEVEL_SMOOTHING_MS, 50, curves.panLeft},
        {"Pan Right", "midiCC", 10, {"pan", 1.0f}, -1, LEVEL_SMOOTHING_MS, 50, curves.panRight},
        // "intensity_upper" scales the LFO's depth by the controller
        // (0 silences it); "intensity" would only raise it towards full.
        {"Modulation Wheel", "midiCC", 1, {"intensity_upper", 1.0f}, wheelLfo, LEVEL_SMOOTHING_MS, 0},
        {"Channel Pressure", "monoAfterTouch", 0, {"intensity_upper", 1.0f}, pressureLfo,
         LEVEL_SMOOTHING_MS},
    };
    int32_t index = 0;
    for (const ControllerRoute& route : routes)
        WriteControllerRoute(x, level, index++, route);
    return index;
}

void WriteGroup(XmlText& x, int32_t level, int32_t index, const MappedGroup& g, int32_t voiceGroup)
{
    x.Line(level, "<Z2_Group index=\"" + std::to_string(index) + "\" name=\"Group " + std::to_string(index + 1) +
                      "\" version=\"0.60\">");
    const int32_t in = level + 1;
    x.Line(in, "<Parameters>");
    // Unity: the SoundFont's levels are absolute.
    x.Value(in + 1, "volume", 1.0f);
    if (voiceGroup > 0)
        x.Value(in + 1, "voiceGroup", voiceGroup);
    // Every routing table at its default for the group's two channels (a
    // mono sample plays on both): output row r takes channel r mod 2 at
    // unity (level 4).
    for (int32_t rows = 1; rows <= 16; ++rows)
    {
        std::string table;
        for (int32_t r = 0; r < rows; ++r)
            table += r == 0 ? "4" : r % 2 == 0 ? " 4" : " 04";
        x.Value(in + 1, ("outRouting_" + std::to_string(rows)).c_str(), table);
    }
    x.Line(in, "</Parameters>");
    x.Line(in, "<PlayPosOffset version=\"0.50\"/>");
    x.Line(in, "<LoopOffset version=\"0.50\"/>");
    x.Line(in, "<GroupStart/>");
    x.Line(in, "<PlaybackMode version=\"0.90\"/>");
    if (g.filter || HasSends(g))
    {
        x.Line(in, "<GroupInsertFX>");
        if (g.filter)
        {
            x.Line(in + 1, "<Z2_Effect index=\"" + std::to_string(FILTER_INSERT) + "\" version=\"0.50\">");
            x.Value(in + 2, "bypass", std::string("no"));
            x.Line(in + 2, "<Filter type=\"lp2pole\" version=\"0.70\">");
            x.Value(in + 3, "cutoff", g.cutoffSetting);
            x.Value(in + 3, "resonance", g.resonance);
            x.Line(in + 2, "</Filter>");
            x.Line(in + 1, "</Z2_Effect>");
        }
        if (HasSends(g))
        {
            // The voice feeds the program's send REVERB_SEND and CHORUS_SEND
            // at the zone's amounts.
            x.Line(in + 1, "<Z2_Effect index=\"" + std::to_string(SEND_LEVELS_INSERT) + "\" version=\"0.50\">");
            x.Value(in + 2, "bypass", std::string("no"));
            x.Line(in + 2, "<SendLevels version=\"0.50\">");
            for (int32_t k = 0; k < 8; ++k)
                x.Value(in + 3, ("level_" + std::to_string(k)).c_str(),
                        k == REVERB_SEND ? g.reverbSend : k == CHORUS_SEND ? g.chorusSend : 0.0f);
            x.Line(in + 2, "</SendLevels>");
            x.Line(in + 1, "</Z2_Effect>");
        }
        x.Line(in, "</GroupInsertFX>");
    }
    else
        x.Line(in, "<GroupInsertFX/>");

    x.Line(in, "<IntModulators>");
    int32_t mod = 0;
    x.Line(in + 1, "<Z2_IntMod index=\"" + std::to_string(mod++) + "\" version=\"0.60\">");
    WriteTargets(x, in + 2, {{"volume", 1.0f}});
    x.Value(in + 2, "name", std::string("Volume Envelope"));
    WriteEnvelope(x, in + 2, g.volumeEnvelope);
    x.Line(in + 1, "</Z2_IntMod>");
    if (g.modEnvToPitch != 0.0f || g.modEnvToCutoff != 0.0f)
    {
        x.Line(in + 1, "<Z2_IntMod index=\"" + std::to_string(mod++) + "\" version=\"0.60\">");
        WriteTargets(x, in + 2, {{"pitch", g.modEnvToPitch}, {"filterCutoff", g.modEnvToCutoff, FILTER_INSERT}});
        x.Value(in + 2, "name", std::string("Modulation Envelope"));
        WriteEnvelope(x, in + 2, g.modEnvelope);
        x.Line(in + 1, "</Z2_IntMod>");
    }
    if (g.modLfoToPitch != 0.0f || g.modLfoToCutoff != 0.0f || g.modLfoToVolume != 0.0f)
        WriteLfo(x, in + 1, mod++, "Modulation LFO", g.modLfoRate, g.modLfoDelay,
                 {{"pitch", g.modLfoToPitch}, {"filterCutoff", g.modLfoToCutoff, FILTER_INSERT}, {"volume", g.modLfoToVolume}});
    if (g.vibLfoToPitch != 0.0f)
        WriteLfo(x, in + 1, mod++, "Vibrato LFO", g.vibLfoRate, g.vibLfoDelay, {{"pitch", g.vibLfoToPitch}});
    // The modulation wheel and the channel pressure each add a vibrato of
    // their own depth at the vibrato LFO's rate and delay (in phase with it,
    // so the depths add); their controllers scale these LFOs' depth.
    const int32_t wheelLfo = mod++;
    WriteLfo(x, in + 1, wheelLfo, "Wheel Vibrato", g.vibLfoRate, g.vibLfoDelay,
             {{"pitch", CONTROLLER_VIBRATO_OCTAVES}});
    const int32_t pressureLfo = mod++;
    WriteLfo(x, in + 1, pressureLfo, "Pressure Vibrato", g.vibLfoRate, g.vibLfoDelay,
             {{"pitch", CONTROLLER_VIBRATO_OCTAVES}});
    x.Line(in, "</IntModulators>");
    x.Line(in, "<ExtModulators>");
    int32_t extIndex = WriteControllerModulators(x, in + 1, wheelLfo, pressureLfo);
    // The channel's effect depths scale the sends (0 mutes them, 127 plays
    // the zone's amounts).
    if (HasSends(g))
    {
        const struct
        {
            const char* target;
            int32_t controller;
            int32_t start;
            const char* name;
        } depths[] = {{"sendLevel0", REVERB_CONTROLLER, REVERB_CONTROLLER_START, "Reverb Depth"},
                      {"sendLevel1", CHORUS_CONTROLLER, CHORUS_CONTROLLER_START, "Chorus Depth"}};
        for (const auto& depth : depths)
        {
            if ((depth.controller == REVERB_CONTROLLER ? g.reverbSend : g.chorusSend) <= 0.0f)
                continue;
            x.Line(in + 1, "<Z2_ExtMod index=\"" + std::to_string(extIndex++) + "\" version=\"0.90\">");
            WriteTargets(x, in + 2, {{depth.target, 1.0f, SEND_LEVELS_INSERT}});
            x.Value(in + 2, "source", std::string("midiCC"));
            x.Value(in + 2, "ccNumber", depth.controller);
            x.Value(in + 2, "name", std::string(depth.name));
            x.Value(in + 2, "initialValue", depth.start);
            x.Line(in + 1, "</Z2_ExtMod>");
        }
    }
    x.Line(in, "</ExtModulators>");
    x.Line(level, "</Z2_Group>");
}

void WriteZone(XmlText& x, int32_t level, int32_t index, const MappedZone& z, const std::string& samplePath)
{
    x.Line(level, "<Z2_Zone index=\"" + std::to_string(index) + "\" groupIdx=\"" + std::to_string(z.group) +
                      "\" version=\"0.60\">");
    const int32_t in = level + 1;
    x.Line(in, "<Parameters>");
    x.Value(in + 1, "lowKey", z.lowKey);
    x.Value(in + 1, "highKey", z.highKey);
    x.Value(in + 1, "lowVelocity", z.lowVelocity);
    x.Value(in + 1, "highVelocity", z.highVelocity);
    x.Value(in + 1, "rootKey", z.rootKey);
    x.Value(in + 1, "zoneVolume", z.volume);
    x.Value(in + 1, "zonePan", z.pan);
    x.Value(in + 1, "zoneTune", z.tune);
    x.Value(in + 1, "sampleStart", z.sampleStart);
    x.Value(in + 1, "sampleEnd", z.sampleEnd);
    x.Line(in, "</Parameters>");
    if (z.loop != MappedLoop::NONE)
    {
        x.Line(in, "<Loops>");
        x.Line(in + 1, "<Loop index=\"0\" version=\"0.60\">");
        x.Value(in + 2, "loopStart", z.loopStart);
        x.Value(in + 2, "loopLength", z.loopLength);
        x.Value(in + 2, "mode", std::string(z.loop == MappedLoop::UNTIL_END ? "until_end" : "until_release"));
        x.Line(in + 1, "</Loop>");
        x.Line(in, "</Loops>");
    }
    else
        x.Line(in, "<Loops/>");
    x.Line(in, "<Sample>");
    x.Value(in + 1, "file_ex2", samplePath);
    x.Line(in, "</Sample>");
    x.Line(in, "<Slices/>");
    x.Line(level, "</Z2_Zone>");
}

void WriteProgram(XmlText& x, int32_t level, const MappedProgram& p, const std::vector<std::string>& samplePaths)
{
    x.Line(level, "<Z2_Program index=\"" + std::to_string(p.program) + "\" name=\"" + Escaped(p.name) +
                      "\" version=\"0.60\">");
    const int32_t in = level + 1;
    x.Line(in, "<Parameters/>");
    x.Line(in, "<Scripts/>");
    // Voice group 0 for the groups without an exclusive class; one voice
    // group per exclusive class, in order of first use, whose exclusion
    // group is the class.
    std::vector<int32_t> classes;
    std::vector<int32_t> voiceGroupOf;
    for (const MappedGroup& g : p.groups)
    {
        int32_t voiceGroup = 0;
        if (g.exclusiveClass > 0)
        {
            auto found = std::find(classes.begin(), classes.end(), g.exclusiveClass);
            if (found == classes.end() && classes.size() < 63)
                found = classes.insert(classes.end(), g.exclusiveClass);
            if (found != classes.end())
                voiceGroup = static_cast<int32_t>(found - classes.begin()) + 1;
        }
        voiceGroupOf.push_back(voiceGroup);
    }
    x.Line(in, "<Polyphony>");
    for (size_t k = 0; k <= classes.size(); ++k)
    {
        x.Line(in + 1, "<VoiceGroup index=\"" + std::to_string(k) + "\" version=\"0.60\">");
        x.Value(in + 2, "maxNumVoices", PROGRAM_VOICES);
        if (k > 0)
            x.Value(in + 2, "exclusionGroup", classes[k - 1]);
        x.Line(in + 1, "</VoiceGroup>");
    }
    x.Line(in, "</Polyphony>");
    x.Line(in, "<ProgramInsertFX/>");
    // The sends pass what the voices feed them on, unchanged, to the outputs
    // whose ids are REVERB_OUTPUT_ID and CHORUS_OUTPUT_ID, where a multi
    // keeps its reverb and chorus.
    if (std::any_of(p.groups.begin(), p.groups.end(), HasSends))
    {
        x.Line(in, "<ProgramSendFX>");
        for (const auto& [slot, output] : {std::pair{REVERB_SEND, REVERB_OUTPUT_ID}, std::pair{CHORUS_SEND, CHORUS_OUTPUT_ID}})
        {
            x.Line(in + 1, "<Z2_Effect index=\"" + std::to_string(slot) + "\" version=\"0.50\">");
            x.Value(in + 2, "bypass", std::string("no"));
            x.Value(in + 2, "sendFXOutPartition", output);
            x.Line(in + 2, "<Gainer version=\"0.50\">");
            x.Value(in + 3, "gain", 1.0f);
            x.Line(in + 2, "</Gainer>");
            x.Line(in + 1, "</Z2_Effect>");
        }
        x.Line(in, "</ProgramSendFX>");
    }
    else
        x.Line(in, "<ProgramSendFX/>");
    if (p.groups.empty())
        x.Line(in, "<Groups/>");
    else
    {
        x.Line(in, "<Groups>");
        for (size_t g = 0; g < p.groups.size(); ++g)
            WriteGroup(x, in + 1, static_cast<int32_t>(g), p.groups[g], voiceGroupOf[g]);
        x.Line(in, "</Groups>");
    }
    if (p.zones.empty())
        x.Line(in, "<Zones/>");
    else
    {
        x.Line(in, "<Zones>");
        for (size_t z = 0; z < p.zones.size(); ++z)
        {
            const size_t sample = static_cast<size_t>(p.zones[z].sample);
            WriteZone(x, in + 1, static_cast<int32_t>(z), p.zones[z],
                      sample < samplePaths.size() ? samplePaths[sample] : std::string());
        }
        x.Line(in, "</Zones>");
    }
    x.Line(level, "</Z2_Program>");
}

// The stored form of a relative path folder/name (both plain ASCII without
// '%'): a folder component and a file component without a file number.
std::string StoredRelativePath(const std::string& folder, const std::string& name)
{
    char buffer[32];
    std::string out = "@";
    if (!folder.empty())
    {
        std::snprintf(buffer, sizeof(buffer), "d%03d", static_cast<int>(folder.size()));
        out += buffer + folder;
    }
    std::snprintf(buffer, sizeof(buffer), "F%05d%03d%03d", -1, static_cast<int>(name.size()), 0);
    return out + buffer + name;
}

void Put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

bool WriteFileBytes(const fs::path& file, const std::string& bytes, std::string& error)
{
    const fs::path temporary = file.parent_path() / ("~" + file.filename().string());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
        {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            error = "cannot write '" + file.string() + "'";
            return false;
        }
    }
    std::error_code code;
    fs::rename(temporary, file, code);
    if (code)
    {
        fs::remove(temporary, code);
        error = "cannot write '" + file.string() + "'";
        return false;
    }
    return true;
}

bool WriteWave(const SoundFont& font, size_t sampleIndex, const fs::path& file, std::string& error)
{
    const SampleHeader& s = font.samples[sampleIndex];
    const uint32_t frames = s.end - s.start;
    std::string bytes;
    bytes.reserve(44 + 2 * static_cast<size_t>(frames));
    bytes += "RIFF";
    Put32(bytes, 36 + 2 * frames);
    bytes += "WAVEfmt ";
    Put32(bytes, 16);
    Put16(bytes, 1); // PCM
    Put16(bytes, 1); // mono
    Put32(bytes, s.sampleRate);
    Put32(bytes, s.sampleRate * 2);
    Put16(bytes, 2);
    Put16(bytes, 16);
    bytes += "data";
    Put32(bytes, 2 * frames);
    for (uint32_t i = s.start; i < s.end; ++i)
        Put16(bytes, static_cast<uint16_t>(font.data[i]));
    return WriteFileBytes(file, bytes, error);
}

// The patch file's bytes: the preamble, then the XML as one zlib stream.
bool PatchFileBytes(const std::vector<MappedProgram>& programs, bool bank, const std::string& xml, uint32_t lines,
                    std::string& bytes, std::string& error)
{
    PatchPreamble preamble;
    auto set32 = [&preamble](uint32_t offset, uint32_t value) {
        for (uint32_t i = 0; i < 4; ++i)
            preamble.bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    auto set16 = [&preamble](uint32_t offset, uint32_t value) {
        preamble.bytes[offset] = static_cast<uint8_t>(value);
        preamble.bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
    };
    set32(PatchPreamble::FIRST_MAGIC, PREAMBLE_MAGIC_PATCH);
    set16(PatchPreamble::VERSION, PREAMBLE_VERSION);
    set32(PatchPreamble::SECOND_MAGIC, PREAMBLE_SECOND_MAGIC);
    set16(PatchPreamble::KIND, static_cast<uint32_t>(bank ? PatchKind::BANK : PatchKind::INSTRUMENT));
    set32(PatchPreamble::PROGRAM_VERSION, PROGRAM_VERSION_WORD);
    set32(PatchPreamble::PRODUCT_ID, PRODUCT_ID);
    set32(PatchPreamble::TIME_STAMP, static_cast<uint32_t>(std::time(nullptr)));
    set16(PatchPreamble::LINE_COUNT, std::min<uint32_t>(lines, 0xffff));
    uint32_t zones = 0;
    uint32_t groups = 0;
    for (const MappedProgram& p : programs)
    {
        zones += static_cast<uint32_t>(p.zones.size());
        groups += static_cast<uint32_t>(p.groups.size());
    }
    set16(PatchPreamble::ZONE_COUNT, std::min<uint32_t>(zones, 0xffff));
    set16(PatchPreamble::GROUP_COUNT, std::min<uint32_t>(groups, 0xffff));
    set16(PatchPreamble::PROGRAM_COUNT, static_cast<uint32_t>(programs.size()));
    set32(PatchPreamble::WRITER_VERSION, PREAMBLE_WRITER_VERSION);

    uLongf packedSize = compressBound(static_cast<uLong>(xml.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(xml.data()),
                  static_cast<uLong>(xml.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    {
        error = "cannot compress the patch";
        return false;
    }
    bytes.assign(reinterpret_cast<const char*>(preamble.bytes), PATCH_PREAMBLE_SIZE);
    bytes.append(packed.data(), packedSize);
    return true;
}
} // namespace

std::string SafeFileName(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == ' ';
        out += keep ? c : '_';
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out.empty() ? "_" : out;
}

std::string SampleFileName(const SoundFont& font, size_t sampleIndex)
{
    std::string name = sampleIndex < font.samples.size() ? font.samples[sampleIndex].name : std::string();
    for (char& c : name)
        if (c == ' ')
            c = '_';
    char number[16];
    std::snprintf(number, sizeof(number), "%04zu_", sampleIndex);
    return number + SafeFileName(name) + ".wav";
}

std::string PatchXml(const std::vector<MappedProgram>& programs, bool bank, const std::string& containerName,
                     const std::vector<std::string>& samplePaths)
{
    XmlText x;
    x.Line(0, "<?xml version=\"1.0\"?>");
    x.Line(0, "<Z2_Container index=\"0\" name=\"" + Escaped(containerName) + "\" type=\"" +
                  (bank ? "multi_program" : "single_program") + "\" version=\"0.60\">");
    x.Line(1, "<Parameters/>");
    x.Line(1, "<Polyphony>");
    x.Line(2, "<VoiceGroup index=\"0\" version=\"0.60\">");
    x.Value(3, "maxNumVoices", SLOT_VOICES);
    x.Line(2, "</VoiceGroup>");
    x.Line(1, "</Polyphony>");
    if (programs.empty())
        x.Line(1, "<Programs/>");
    else
    {
        x.Line(1, "<Programs>");
        for (const MappedProgram& p : programs)
            WriteProgram(x, 2, p, samplePaths);
        x.Line(1, "</Programs>");
    }
    x.Line(0, "</Z2_Container>");
    return x.out;
}

bool WritePatch(const SoundFont& font, const std::vector<MappedProgram>& programs, const std::string& folder,
                const std::string& patchName, const std::string& subFolder, std::vector<std::string>& written,
                std::string& error)
{
    std::error_code code;
    const fs::path base(folder);
    const fs::path samples = subFolder.empty() ? base : base / subFolder;
    fs::create_directories(samples, code);
    if (code)
    {
        error = "cannot make the folder '" + samples.string() + "'";
        return false;
    }
    std::set<int32_t> used;
    for (const MappedProgram& p : programs)
        for (const MappedZone& z : p.zones)
            used.insert(z.sample);
    std::vector<std::string> paths(font.samples.size());
    for (int32_t index : used)
    {
        const size_t i = static_cast<size_t>(index);
        const std::string name = SampleFileName(font, i);
        const fs::path file = samples / name;
        if (!fs::exists(file, code) && !WriteWave(font, i, file, error))
            return false;
        written.push_back(file.string());
        paths[i] = StoredRelativePath(subFolder, name);
    }
    const bool bank = patchName.size() >= 4 && patchName.compare(patchName.size() - 4, 4, ".zqb") == 0;
    if (!bank && programs.size() != 1)
    {
        error = "an instrument patch holds one program";
        return false;
    }
    const std::string containerName = bank ? font.name : programs.front().name;
    const std::string xml = PatchXml(programs, bank, containerName, paths);
    const uint32_t lines = static_cast<uint32_t>(std::count(xml.begin(), xml.end(), '\n'));
    std::string bytes;
    if (!PatchFileBytes(programs, bank, xml, lines, bytes, error))
        return false;
    const fs::path patch = base / patchName;
    if (!WriteFileBytes(patch, bytes, error))
        return false;
    written.push_back(patch.string());
    return true;
}

} // namespace sfconv
