/*
 * Sends MIDI start, stop and timing clock messages to a host and tracks positions in clocks, 24
 * per quarter note. Each audio block goes through Advance, which moves the tick counter whether or
 * not the transport runs, and the song position only while it does. Song positions are measured
 * from an anchor pair of samples and clocks, renewed on relocation and tempo changes. The song
 * position itself runs on past a loop's end; GetPosition folds it on reading and answers relative
 * to the last block advanced.
 */
#include "ab/src/MidiClockSync.h"

#include <cmath>

namespace
{
// 24 clocks per quarter note / 60 seconds.
constexpr double CLOCKS_PER_BEAT_SECOND = 0.4;

// A double truncated to int64, with values from 2^63 up taken as unsigned
// and NaN as 0, so no conversion is undefined.
int64_t TruncateToInt64(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 9223372036854775808.0)
    {
        if (value >= 18446744073709551616.0)
            return -1;
        // Goes through uint64_t because the signed range ends here; 2^63 comes out as INT64_MIN.
        return static_cast<int64_t>(static_cast<uint64_t>(value));
    }
    if (value <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

// A non-negative float truncated to int32, saturating.
int32_t TruncateToInt32(float value)
{
    if (!(value > 0.0f))
        return 0;
    // 2147483520 is the largest float below 2^31. INT32_MAX has no exact float, so this limit
    // keeps the cast in range.
    return value >= 2147483520.0f ? INT32_MAX : static_cast<int32_t>(value);
}
} // namespace

MidiClockSync::MidiClockSync(SeqHost* source, float sampleRate, float tempo) : source(source), tempo(tempo)
{
    if (sampleRate > 0.0f && tempo > 0.0f)
    {
        // At 48000 Hz and tempo 120 this is 48000 / (120 * 0.4) = 1000 samples per clock.
        const double perClock = static_cast<double>(sampleRate) / (static_cast<double>(tempo) * CLOCKS_PER_BEAT_SECOND);
        samplesPerClock.store(perClock, std::memory_order_relaxed);
        clocksPerSample.store(1.0 / perClock, std::memory_order_relaxed);
    }
}

void MidiClockSync::SetTempo(float bpm) noexcept
{
    // Rejects zero, negative, NaN and infinite tempos, which would make the clock length unusable.
    if (!(bpm > 0.0f) || !std::isfinite(bpm))
        return;
    // The tempo is kept even when no rate is known yet; the two factors then stay as they were.
    tempo.store(bpm, std::memory_order_relaxed);
    const double rate = source != nullptr ? static_cast<double>(source->GetProcessingRate()) : 0.0;
    if (rate <= 0.0)
        return;
    // The samples played so far count at the old factors.
    Anchor();
    const double perClock = rate / (static_cast<double>(bpm) * CLOCKS_PER_BEAT_SECOND);
    samplesPerClock.store(perClock, std::memory_order_relaxed);
    clocksPerSample.store(1.0 / perClock, std::memory_order_relaxed);
}

void MidiClockSync::Anchor() noexcept
{
    anchorClocks = songPos;
    anchorSamples = songSamples;
}

void MidiClockSync::Send(uint8_t status, int32_t offset) noexcept
{
    if ((outputFlags & OUTPUT_SEND_CLOCK) == 0 || source == nullptr)
        return;
    SeqMessage message = MakeMidiMessage(status, 0, 0, static_cast<uint32_t>(port),
                                         static_cast<uint32_t>(offset < 0 ? 0 : offset));
    source->SendMidiEvent(message);
}

void MidiClockSync::Advance(int32_t frames) noexcept
{
    blockFrames = frames;
    // Start is held until the next block so that it goes out at offset 0, ahead of that block's
    // clocks.
    if (startPending)
    {
        startPending = false;
        Send(MIDI_START, 0);
    }
    const double perClock = samplesPerClock.load(std::memory_order_relaxed);
    const double next = tickPos + clocksPerSample.load(std::memory_order_relaxed) * frames * speed;
    // Counts whole clocks reached but not yet sent. With 1000 samples per clock, tickPos 2.5, 2
    // ticks sent, speed 1 and 1024 frames, next is 3.524 and one clock is due, at offset 0.5 *
    // 1000 = 500.
    const int64_t due = TruncateToInt64(next) - ticksSent;
    if (due > 0)
    {
        // Clocks to the next whole clock; one exactly at the block's start
        // went out with the previous block.
        const double first = 1.0 - (tickPos - std::trunc(tickPos));
        for (int64_t k = 0; k < due; ++k)
        {
            int64_t offset = TruncateToInt64((static_cast<double>(k) + first) * (1.0 / speed) * perClock);
            // A clock falling exactly on the block's end is due now, so it is pulled back to the
            // last frame: offset 1000 in a 1000-frame block becomes 999.
            if (frames > 0 && offset > frames - 1)
                offset = frames - 1;
            Send(MIDI_TIMING_CLOCK, static_cast<int32_t>(offset));
            ++ticksSent;
        }
    }
    totalSamples += TruncateToInt64(perClock * (next - tickPos));
    tickPos = next;
    // Latched for the whole block, so position queries made after a later Start or Stop still
    // match what this block did.
    blockMoved = running.load(std::memory_order_relaxed);
    if (blockMoved)
    {
        // Must precede the call below, which takes songSamples as the count at the block's end.
        songSamples += frames;
        songPos = SongClocksAtFrame(frames);
    }
}

double MidiClockSync::SongClocksAtFrame(int64_t frame) const noexcept
{
    if (!blockMoved)
        return songPos;
    // Frames left to the block's end. With songSamples 2048 after a 512-frame block, frame 128
    // lies 384 back, at sample 1664.
    const int64_t back = static_cast<int64_t>(blockFrames) - frame;
    const int64_t samples = songSamples - back;
    const double perClock = GetSamplesPerClock();
    if (!(perClock > 0.0))
        return anchorClocks;
    // Computing from the anchor instead of adding up block by block keeps rounding errors from
    // accumulating.
    if (samples >= anchorSamples)
        return anchorClocks + static_cast<double>(samples - anchorSamples) * speed / perClock;
    // The anchor moved inside this block (a tempo change or a relocation
    // made by the block step): count back from the block's end.
    return songPos - static_cast<double>(back) * speed / perClock;
}

void MidiClockSync::Start(const SeqPosition& from) noexcept
{
    SetPosition(from);
    startPending = true;
    running.store(true, std::memory_order_release);
}

void MidiClockSync::Stop(bool rewind) noexcept
{
    // Without rewind the song position stays where it is. Stop is sent at once, unlike Start.
    if (rewind)
        SetPosition(SeqPosition::Clocks(0.0));
    running.store(false, std::memory_order_release);
    Send(MIDI_STOP, 0);
}

void MidiClockSync::SetPosition(const SeqPosition& position) noexcept
{
    switch (position.kind)
    {
    case SeqPositionKind::SAMPLES:
        songSamples = position.samples;
        // Computed in single precision, so sample counts above 2^24 may be rounded before scaling.
        songPos = static_cast<float>(position.samples) * static_cast<float>(GetClocksPerSample());
        break;
    case SeqPositionKind::CLOCKS:
        songPos = position.clocks;
        songSamples = TruncateToInt64(position.clocks * GetSamplesPerClock());
        break;
    default:
        // Any other kind leaves both the position and the anchor untouched.
        return;
    }
    Anchor();
}

void MidiClockSync::SetLoop(bool on) noexcept
{
    if (!on && Looping())
    {
        // The running position may be several passes past the loop's end. Folding it here lets
        // playback go on from the place last reported inside the loop.
        const double folded = WrapToLoop(songPos);
        if (folded != songPos)
            SetPosition(SeqPosition::Clocks(folded));
    }
    loopEnabled = on;
}

bool MidiClockSync::GetLoop(double& startClocks, double& lengthClocks) const noexcept
{
    if (!Looping() || !std::isfinite(loopStart) || !std::isfinite(loopLength))
        return false;
    startClocks = loopStart;
    lengthClocks = loopLength;
    return true;
}

void MidiClockSync::SetLoopLength(const SeqPosition& length) noexcept
{
    // Lengths given in another unit are ignored.
    if (length.kind == SeqPositionKind::CLOCKS)
        loopLength = length.clocks;
}

double MidiClockSync::WrapToLoop(double clocks) const noexcept
{
    if (!(loopLength > 0.0))
        return clocks;
    // Positions before the loop's end give zero or negative turns and stay unchanged. With start
    // 96 and length 96, clock 300 gives trunc(204 / 96) = 2 turns and folds to 108.
    const double turns = std::trunc((clocks - loopStart) / loopLength);
    return turns > 0.0 ? clocks - turns * loopLength : clocks;
}

void MidiClockSync::GetPosition(SeqPosition& request, uint32_t offset) const noexcept
{
    switch (request.kind)
    {
    case SeqPositionKind::SAMPLES:
    {
        // Here the offset counts plainly from the block's start, so 0 is the first frame, unlike
        // in the clocks case. If the block did not move, every offset gives the same position.
        const int64_t back =
            blockMoved ? static_cast<int64_t>(blockFrames) - static_cast<int64_t>(offset) : 0;
        const int64_t at = songSamples - back;
        request.samples = at > 0 ? at : 0;
        if (Looping())
        {
            const double clocks = SongClocksAtFrame(offset);
            // Samples are recomputed from clocks only if folding changed something; otherwise the
            // exact sample count stands.
            const double folded = WrapToLoop(clocks);
            if (folded != clocks)
                request.samples = TruncateToInt64(folded * GetSamplesPerClock());
        }
        break;
    }
    case SeqPositionKind::CLOCKS:
    {
        // Offset 0 names the block's end and an offset equal to the block's
        // length its start. Each frame's own position is folded, so a
        // block's start lies in the pass the block starts in.
        int64_t frame = offset;
        if (offset == 0)
            frame = blockFrames;
        else if (offset == static_cast<uint32_t>(blockFrames))
            frame = 0;
        double p = SongClocksAtFrame(frame);
        if (Looping())
            p = WrapToLoop(p);
        request.clocks = p > 0.0 ? p : 0.0;
        break;
    }
    }
}

void MidiClockSync::GetTimecode(MidiTimecode& timecode) const noexcept
{
    SeqPosition position = SeqPosition::Samples(0);
    // A samples request at offset 0 yields the start of the last block.
    GetPosition(position, 0);
    ToTimecode(position, timecode);
}

void MidiClockSync::ToTimecode(const SeqPosition& position, MidiTimecode& timecode) const noexcept
{
    int64_t samples = 0;
    switch (position.kind)
    {
    case SeqPositionKind::SAMPLES:
        samples = position.samples;
        break;
    case SeqPositionKind::CLOCKS:
        samples = TruncateToInt64(position.clocks * GetSamplesPerClock());
        break;
    default:
        return;
    }
    timecode = MidiTimecode{};
    const float rate = source != nullptr ? static_cast<float>(source->GetProcessingRate()) : 0.0f;
    // The timecode is already cleared, so an unknown rate or a position at or before zero reads as
    // all zeros.
    if (rate <= 0.0f || samples <= 0)
        return;
    // Each step in single precision, the rest truncated to whole samples.
    float s = static_cast<float>(samples);
    // At 48000 Hz and frameRate 25, 180024000 samples give 1 hour, leaving 7224000; then 2
    // minutes, leaving 1464000; then 30 seconds, leaving 24000, which is 12.5 and truncates to
    // frame 12.
    timecode.hours = TruncateToInt32(s * (1.0f / (rate * 60.0f * 60.0f)));
    s = std::trunc(s - static_cast<float>(timecode.hours) * rate * 3600.0f);
    timecode.minutes = TruncateToInt32(s / (rate * 60.0f));
    s = std::trunc(s - static_cast<float>(timecode.minutes) * rate * 60.0f);
    timecode.seconds = TruncateToInt32(s / rate);
    s = std::trunc(s - static_cast<float>(timecode.seconds) * rate);
    timecode.frames = TruncateToInt32(s * frameRate / rate);
}
