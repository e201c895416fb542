/*
 * Plays a MIDI file through the engine in step with the host's audio blocks. Process first steps
 * the sequencer graph, whose messages come back through OnEvent and go into the engine's MIDI
 * input, and then has the base class render the block that contains them. The transport calls go
 * to the graph, while the play position, the rewind request and the silence count are atomics
 * shared between the audio thread and other threads.
 */
#include "plugin/PlayerPlugin.h"

#include "ab/src/EngineHost.h"
#include "ab/src/MidiClockSync.h"
#include "engine/core/Engine.h"
#include "gp/src/Common/GP_Path.h"
#include "seq/src/SeqGraph.h"
#include "seq/src/SeqMidiFileReader.h"
#include "seq/src/SeqObject.h"
#include "seq/src/SeqTrack.h"

#include "platform/rt/PF_Realtime.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint8_t PROGRAM_CHANGE = 0xC0;
constexpr uint8_t NOTE_ON = 0x90;
} // namespace

PlayerPlugin::PlayerPlugin(platform::vst::AudioMasterCallback hostCallback, const EngineFactory& makeEngine)
    : EnginePlugin(hostCallback, makeEngine)
{
    EngineHost* host = GetHost();
    const float rate = host != nullptr ? static_cast<float>(host->GetProcessingRate())
                                       : static_cast<float>(EngineHost::DEFAULT_RATE);
    // The clock is made before the graph because the graph is given a raw pointer to it.
    clock = std::make_unique<MidiClockSync>(host, rate, START_TEMPO);
    graph = std::make_unique<SeqGraph>(host);
    graph->Init(); // the event-node pool retries on demand when it could not be set up now
    graph->SetClock(clock.get());
    track = static_cast<SeqTrack*>(graph->CreateObject(SeqType::TRACK));
    track->AddListener(this);
    track->SetName(std::string());
    track->Clear();
}

PlayerPlugin::~PlayerPlugin()
{
    // Teardown runs against the order of construction: the listener goes while the track still
    // exists, and the graph goes before the clock it points to.
    if (track != nullptr)
        track->RemoveListener(this);
    graph->Shutdown();
    graph.reset();
    clock.reset();
}

// ---------------------------------------------------------------------------
// The block.

void PlayerPlugin::Process(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                           int32_t frames) noexcept
{
    platform::RealtimeScope realtime;
    if (frames <= 0)
        return;
    {
        // The song's messages reach the engine's input during the graph's
        // step; the engine lock keeps them apart from an editor's suspend,
        // which drops the engine's pending records.
        Engine* engine = GetEngine();
        if (engine != nullptr)
            engine->engineLock.Enter();
        // Has to run before the base class renders, or the song's notes for this block would reach
        // the engine too late for it.
        graph->ProcessBlock(static_cast<uint32_t>(frames));
        if (engine != nullptr)
            engine->engineLock.Leave();
    }
    // The position at the block's last frame's end.
    SeqPosition position = SeqPosition::Samples(0);
    clock->GetPosition(position, static_cast<uint32_t>(frames));
    // Published for GetPlayTime, which may run on another thread. Relaxed order is enough because
    // no other data depends on this value.
    playPosition.store(position.samples, std::memory_order_relaxed);

    EnginePlugin::Process(inputs, outputs, inputCount, outputCount, frames);

    const int32_t channels = outputs != nullptr ? std::max(outputCount, 0) : 0;
    // Only the first two outputs are metered. This happens before the leading silence is written,
    // so the meters follow the rendered signal even while the output is muted.
    for (int32_t i = 0; i < std::min(channels, 2); ++i)
        if (outputs[i] != nullptr)
            meters[i].Update(outputs[i], frames, 0, 1.0f, true);
    ApplyLeadingSilence(outputs, channels, frames);
}

// Mutes the start of the block and counts down across blocks. With 700 frames left and blocks of
// 512, the first block is cleared whole and leaves 188; the second has its first 188 frames
// cleared and leaves 0.
void PlayerPlugin::ApplyLeadingSilence(float** outputs, int32_t channels, int32_t frames) noexcept
{
    uint32_t left = silenceCountdown.load(std::memory_order_acquire);
    if (left == 0)
        return;
    const uint32_t k = std::min(left, static_cast<uint32_t>(frames));
    for (int32_t c = 0; c < channels; ++c)
        if (outputs[c] != nullptr)
            std::memset(outputs[c], 0, sizeof(float) * k);
    // SILENCE_UNTIL_SET is a marker and not a count, so it is never reduced: muting goes on until
    // another value is stored.
    if (left == SILENCE_UNTIL_SET)
        return;
    // A value the control thread stored meanwhile wins over the count-down.
    silenceCountdown.compare_exchange_strong(left, left - k, std::memory_order_acq_rel);
}

void PlayerPlugin::SetSampleRate(float rate)
{
    EnginePlugin::SetSampleRate(rate);
    // Sets the same tempo again, after the base class has taken the new rate, because the clock's
    // tempo factors depend on the rate.
    clock->SetTempo(clock->GetTempo());
}

void PlayerPlugin::OnEvent(const SeqMessage& message) noexcept
{
    switch (message.kind)
    {
    // Runs inside the graph's step, so Process already holds the engine lock here. The sample
    // offset goes along to keep the event's place within the block.
    case SeqMessageKind::MIDI:
        if (Engine* engine = GetEngine())
            engine->HandleMidiInput(message.status, message.data1, message.data2,
                                    static_cast<int32_t>(message.port),
                                    static_cast<int32_t>(message.sampleOffset));
        break;
    case SeqMessageKind::TEMPO:
        // Inside the block step the graph applies it at once; the clock's
        // new factors take effect from the next block.
        graph->SetTempo(message.tempo);
        break;
    default:
        break;
    }
}

void PlayerPlugin::OnNotify(int32_t code) noexcept
{
    // While looping, passing the end is normal and playback goes on; otherwise the song stops and
    // the rewind is requested with the stop.
    if (code == SeqListener::NOTIFY_PASSED_END && !graph->IsLooping())
        StopAndRewind();
}

// ---------------------------------------------------------------------------
// Transport and song.

bool PlayerPlugin::LoadMidiFile(const GP_Path& path, SeqMidiFileError* error)
{
    // The track's name doubles as the store for the file name that GetMidiFileName returns.
    track->SetName(path.GetName());
    return graph->LoadMidiFile(path, track, true, error);
}

void PlayerPlugin::Start()
{
    // The exchange reads and clears the request in one step, so a single rewind request is handed
    // to the graph by just one start or stop.
    graph->StartStop(true, rewindPending.exchange(false, std::memory_order_acq_rel));
}

void PlayerPlugin::Stop()
{
    graph->StartStop(false, rewindPending.exchange(false, std::memory_order_acq_rel));
}

void PlayerPlugin::StopAndRewind()
{
    // The flag must be set before Stop, which takes it and passes it on as the rewind argument.
    rewindPending.store(true, std::memory_order_release);
    Stop();
}

bool PlayerPlugin::IsPlaying() const
{
    return graph->IsPlaying();
}

void PlayerPlugin::SetTempo(float bpm)
{
    graph->SetTempo(bpm);
}

float PlayerPlugin::GetTempo() const
{
    return graph->GetTempo();
}

void PlayerPlugin::SetLoop(bool on)
{
    graph->SetLoop(on, track->GetLength());
}

bool PlayerPlugin::IsLooping() const
{
    return graph->IsLooping();
}

void PlayerPlugin::GetPlayTime(int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& frames) const
{
    MidiTimecode time;
    // Converts the position stored by the last processed block, so the time advances in
    // block-sized steps and does not ask the clock for its running position.
    clock->ToTimecode(SeqPosition::Samples(playPosition.load(std::memory_order_relaxed)), time);
    hours = time.hours;
    minutes = time.minutes;
    seconds = time.seconds;
    frames = time.frames;
}

int64_t PlayerPlugin::GetSongLengthFrames() const
{
    SeqPosition length = SeqPosition::Samples(0);
    graph->GetSongLength(length);
    return length.samples;
}

uint32_t PlayerPlugin::GetSongLengthSamples() const
{
    // Keeps the low 32 bits: a length of 4294967297 samples comes back as 1. Use
    // GetSongLengthFrames where longer songs matter.
    return static_cast<uint32_t>(static_cast<uint64_t>(GetSongLengthFrames()));
}

std::string PlayerPlugin::GetMidiFileName() const
{
    return track->GetName();
}

// Gives each channel the earliest valid program change found in all parts of the track. A channel
// with notes but no program change gets 0, and one with neither keeps -1. For example, program 5
// at time 10 in one part and program 12 at time 4 in another give 12.
void PlayerPlugin::GetChannelPrograms(int32_t programs[MIDI_CHANNELS]) const
{
    for (int32_t c = 0; c < MIDI_CHANNELS; ++c)
    {
        programs[c] = -1;
        bool hasNotes = false;
        double programTime = 0.0;
        for (int32_t p = 0; p < track->PartCount(); ++p)
        {
            for (const SeqEventNode* node = track->GetPart(p)->List().Head(); node != nullptr; node = node->next)
            {
                const SeqMessage& message = node->message;
                if (message.kind != SeqMessageKind::MIDI)
                    continue;
                // The low four bits of the status byte are the channel, so for c = 9 this matches
                // 0xC9 and the note test below matches 0x99.
                if (message.status == (PROGRAM_CHANGE | c))
                {
                    // A data byte above 0x7F is no program number.
                    if (message.data1 <= 0x7F && (programs[c] < 0 || node->time < programTime))
                    {
                        programs[c] = message.data1;
                        programTime = node->time;
                    }
                }
                else if (message.status == (NOTE_ON | c))
                {
                    hasNotes = true;
                }
            }
        }
        if (hasNotes && programs[c] < 0)
            programs[c] = 0;
    }
}

float PlayerPlugin::ReadOutputPeak(int32_t channel)
{
    // Only channels 0 and 1 have a meter. The read also resets it, so two callers polling the same
    // channel would take peaks from each other.
    if (channel < 0 || channel > 1)
        return 0.0f;
    return meters[channel].ReadAndReset();
}
