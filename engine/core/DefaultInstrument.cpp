/*
 * Synthesises a short looping tone as WAV bytes and installs it as a playable instrument on the
 * engine's 16 MIDI channels. ToneAt computes one sample value, ToneWaveFile wraps the whole run in
 * a WAV header, and those bytes go either straight from memory into a Sample or into a temporary
 * file that the engine's sample pool loads. InstallWhenRackEmpty is the full path: it obtains the
 * file, then InstallInEngine prepares a program per slot and FillProgram adds its group, zone and
 * loop. One process-wide ToneFolder holds the file's state behind a mutex, so engines in the same
 * process share one file.
 */
#include "engine/core/DefaultInstrument.h"

#include "engine/content/FileOperations.h"
#include "engine/content/FileStream.h"
#include "engine/content/FolderScanner.h"
#include "engine/content/InstallFolders.h"
#include "engine/core/Engine.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"
#include "engine/model/ZoneLoop.h"
#include "engine/samples/Sample.h"
#include "engine/samples/StreamingWorker.h"
#include "gp/src/Common/GP_CriticalSection.h"

#include "platform/audiofile/PF_AudioStream.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <string>

namespace defaultinstrument
{
namespace
{
constexpr double HARMONIC_2 = 0.31622776601683794; // -10 dB
constexpr double HARMONIC_3 = 0.1;                 // -20 dB

// Appends the low 16 bits, low byte first, whatever the machine's byte order: 44100 (0xAC44) goes
// out as 44 AC.
void PutLe16(std::string& out, uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutLe32(std::string& out, uint32_t value)
{
    PutLe16(out, value & 0xFFFF);
    PutLe16(out, value >> 16);
}

// A raised-cosine ramp from 0 at 0 to 1 at 1.
double Ramp(double x)
{
    // Clamping both ends lets ToneAt pass fractions beyond 0..1: the attack then stays at full
    // level and the finished fade stays at zero.
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * x);
}

// The folder holding the tone's file: made on the first request, removed
// with its contents when the process ends.
class ToneFolder
{
public:
    ToneFolder() = default;
    ToneFolder(const ToneFolder&) = delete;
    ToneFolder& operator=(const ToneFolder&) = delete;
    ~ToneFolder() { Remove(); }

    void Remove()
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!folder.IsEmpty())
        {
            DeleteFolderTree(folder, true);
            RemoveFolderPath(folder);
        }
        folder = Path();
        file = Path();
        // Clearing the mark lets the next GetFile try again even after an earlier write failed.
        failed = false;
    }

    Path GetFile()
    {
        std::lock_guard<std::mutex> guard(mutex);
        // A file that has gone since (its folder cleaned away with the
        // temporary folders it lived among) is written again, in a fresh
        // folder.
        if (!file.IsEmpty() && !file.Exists())
        {
            file = Path();
            // A folder that still stands is kept and reused by Write; only a vanished one is
            // replaced.
            if (!folder.Exists())
                folder = Path();
            failed = false;
        }
        // A failed write is remembered, so later calls return the empty path at once instead of
        // retrying the disk each time.
        if (file.IsEmpty() && !failed)
            failed = !Write();
        return file;
    }

private:
    // Runs with the mutex already held by GetFile; the mutex is not recursive, so nothing here may
    // call GetFile or Remove.
    bool Write()
    {
        constexpr int ATTEMPTS = 16; // fresh names until one is free
        for (int attempt = 0; attempt < ATTEMPTS && folder.IsEmpty(); ++attempt)
        {
            Path candidate;
            GetUniqueTempFolder(candidate);
            if (!candidate.Exists() && CreateFolderPath(candidate) == FILE_OK)
                folder = candidate;
        }
        if (folder.IsEmpty())
            return false;
        Path path = folder;
        path.Append(Path(String("Quaverly Tone.wav"), false));
        path.UpdateHash();
        const std::string bytes = ToneWaveFile();
        FileStream stream;
        if (stream.Open(path, true, true, false, FILE_TYPE_ANY) != FILE_OK)
            return false;
        const bool written = stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
        stream.Close();
        // The path is published only after a complete write, so a short file is never handed out.
        if (written)
            file = path;
        return written;
    }

    std::mutex mutex;
    Path folder;
    Path file;
    bool failed = false;
};

} // namespace

std::string ToneWaveFile()
{
    // Two bytes per mono frame: 22491 frames give 44982 data bytes. The RIFF size below is 36
    // more, 45018, which is the whole file less its first 8 bytes.
    const uint32_t dataBytes = static_cast<uint32_t>(FRAMES) * 2;
    std::string file;
    file.reserve(44 + dataBytes);
    file += "RIFF";
    PutLe32(file, 36 + dataBytes);
    file += "WAVEfmt ";
    PutLe32(file, 16);
    PutLe16(file, 1); // integer PCM
    PutLe16(file, 1); // mono
    PutLe32(file, RATE);
    PutLe32(file, RATE * 2);
    PutLe16(file, 2);
    PutLe16(file, 16);
    file += "data";
    PutLe32(file, dataBytes);
    for (int32_t n = 0; n < FRAMES; ++n)
    {
        const auto value = static_cast<int32_t>(std::lround(ToneAt(n) * 32767.0));
        // The mask keeps the two's complement low half of a negative value, so -1 is stored as FF
        // FF.
        PutLe16(file, static_cast<uint32_t>(value) & 0xFFFF);
    }
    return file;
}

double ToneAt(int32_t frame)
{
    if (frame < 0 || frame >= FRAMES)
        return 0.0;
    // The loop holds whole periods of every partial (440, 880 and 1320 Hz
    // over 4410 frames), so its end joins its start without a step.
    const double phase = 2.0 * std::numbers::pi * ROOT_HZ * frame / RATE;
    const double partials =
        std::sin(phase) + HARMONIC_2 * std::sin(2.0 * phase) + HARMONIC_3 * std::sin(3.0 * phase);
    // The attack is complete at frame 441, well before the loop starts at 4410, so the level is
    // constant throughout the loop.
    double level = Ramp(static_cast<double>(frame) / ATTACK_FRAMES);
    const int32_t releaseStart = LOOP_START + LOOP_FRAMES;
    // The fade runs from frame 8820 to 22050; the last 441 frames stay at zero.
    if (frame >= releaseStart)
        level *= 1.0 - Ramp(static_cast<double>(frame - releaseStart) / RELEASE_FRAMES);
    // Dividing by the sum of the amplitudes (about 1.416) bounds the result by LEVEL, so the
    // 16-bit value stays within about 6553 and cannot clip.
    return LEVEL / (1.0 + HARMONIC_2 + HARMONIC_3) * partials * level;
}

int32_t MakeTone(Sample& sample)
{
    const std::string file = ToneWaveFile();
    platform::MemoryAudioStream stream(file.data(), file.size());
    return sample.LoadFromStream(stream, 0, false, 0);
}

bool FillProgram(Program& program, Sample& sample)
{
    if (program.GetGroupCount() != 0)
        return false;
    const int32_t groupIndex = program.AddGroup(-1);
    if (groupIndex < 0)
        return false;
    const int32_t zoneIndex = program.AddZone(groupIndex);
    if (zoneIndex < 0)
    {
        // Taking the group out again leaves the program without groups, as it was found; otherwise
        // the check at the top would refuse another attempt.
        program.DeleteGroup(groupIndex);
        return false;
    }
    program.name = String(NAME);
    Group& group = *program.GetGroup(groupIndex);
    group.name = String(NAME);
    // The default routing of the tone's channels to the program's outputs.
    group.sampleChannelCount = sample.channelCount;
    // Must follow the channel count set above, since the default routing depends on it.
    group.ResetOutputRouting();

    Zone& zone = *program.GetZone(zoneIndex);
    zone.sample = &sample;
    zone.lowKey = 0;
    zone.highKey = 127;
    zone.lowVelocity = 1;
    zone.highVelocity = 127;
    zone.rootKey = ROOT_KEY;
    zone.sampleStart = 0;
    zone.sampleEnd = 0;
    ZoneLoop& sustain = zone.loops[0];
    sustain.Reset();
    sustain.loopStart = LOOP_START;
    sustain.loopLength = LOOP_FRAMES;
    sustain.loopCount = 0;
    sustain.mode = static_cast<uint8_t>(LoopMode::UNTIL_RELEASE);
    sustain.changed = 1;
    program.MarkZonesChanged();
    return true;
}

bool InstallInEngine(Engine& engine, const Path& toneFile)
{
    constexpr int32_t MIDI_CHANNELS = 16;
    // The voice count follows the new programs (UpdateVoiceCount), which
    // holds the streaming worker idle: that lock comes before the engine
    // lock, as everywhere.
    StreamingWorker::HoldIdle idle;
    GP_Lock lock(engine.engineLock);
    for (int32_t channel = 0; channel < MIDI_CHANNELS; ++channel)
    {
        // The channel number doubles as the slot number, so channel 3 fills program 0 of slot 3.
        Program* program = engine.rack.PrepareEmptyProgram(MakeGlobalProgramIndex(channel, 0));
        if (program == nullptr)
            return false;
        Sample* sample = engine.AcquireSample(toneFile, 0);
        if (sample == nullptr)
            return false;
        if (!FillProgram(*program, *sample))
        {
            // No zone took over the reference just acquired, so it is given back here.
            engine.ReleaseSample(sample);
            return false;
        }
        // Slot settings count channels from 1 because 0 means omni.
        engine.rack.SetSlotMidiChannel(channel, channel + 1);
    }
    // Done once after the loop, so the count covers all 16 new programs.
    engine.UpdateVoiceCount();
    return true;
}

namespace
{
ToneFolder& TheToneFolder()
{
    // Built on first use, with initialisation that C++ makes thread-safe; its destructor at
    // process exit removes the folder.
    static ToneFolder folder;
    return folder;
}
} // namespace

Path GetToneFile()
{
    return TheToneFolder().GetFile();
}

void RemoveToneFile()
{
    TheToneFolder().Remove();
}

bool InstallWhenRackEmpty(Engine& engine)
{
    // Checked before GetToneFile, so a rack already in use causes no file to be written.
    if (engine.rack.HasUsedSlot())
        return false;
    const Path file = GetToneFile();
    return !file.IsEmpty() && InstallInEngine(engine, file);
}

} // namespace defaultinstrument
