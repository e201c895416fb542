// The graph's song-level operations: song length, event collection and
// reading a Standard MIDI File into a track.

#include "seq/src/SeqGraph.h"

#include "gp/src/Common/GP_Path.h"
#include "seq/src/SeqHost.h"
#include "seq/src/SeqMidiFileReader.h"
#include "seq/src/SeqTrack.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace
{
struct TempoMark
{
    double time;
    float bpm;
};

// A sample count from a non-negative real one, truncated; a value a hair
// below a whole number (rounding in the tempo arithmetic) counts as that
// number, and values beyond the 64-bit range are held at its top.
int64_t ToSampleCount(double samples)
{
    if (!(samples > 0.0))
        return 0;
    if (samples >= 9.0e18)
        return std::numeric_limits<int64_t>::max();
    const double nearest = std::round(samples);
    if (std::fabs(samples - nearest) < 1e-6)
        return static_cast<int64_t>(nearest);
    return static_cast<int64_t>(samples);
}
} // namespace

void SeqGraph::CollectEvents(std::vector<const SeqEvent*>& out) const
{
    for (const SeqTrack* track : tracks)
    {
        for (int32_t p = 0; p < track->PartCount(); ++p)
        {
            for (const SeqEventNode* node = track->GetPart(p)->List().Head(); node != nullptr; node = node->next)
                out.push_back(node);
        }
    }
}

void SeqGraph::GetSongLength(SeqPosition& request) const
{
    std::vector<const SeqEvent*> events;
    CollectEvents(events);
    double last = 0.0;
    std::vector<TempoMark> marks;
    for (const SeqEvent* event : events)
    {
        if (std::isfinite(event->time))
            last = std::max(last, event->time);
        if (event->message.kind == SeqMessageKind::TEMPO && std::isfinite(event->time) &&
            std::isfinite(event->message.tempo) && event->message.tempo > 0.0f)
            marks.push_back({event->time, event->message.tempo});
    }
    const double length = (std::trunc(last / CLOCKS_PER_BAR) + 1.0) * CLOCKS_PER_BAR;

    if (request.kind == SeqPositionKind::CLOCKS)
    {
        request.clocks = length;
        return;
    }
    if (request.kind != SeqPositionKind::SAMPLES)
        return;
    request.samples = 0;
    if (clock == nullptr)
        return;
    // Samples per clock at tempo t are rate / (t × 0.4): the clock's samples
    // per clock times its own tempo gives rate / 0.4 whatever tempo it is at.
    const double ratePerQuarter = clock->GetSamplesPerClock() * static_cast<double>(clock->GetTempo());
    if (!std::isfinite(ratePerQuarter) || ratePerQuarter <= 0.0)
        return;
    // Tempo events take effect in the order playback meets them: by time,
    // and among equal times in track, part and list order.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const TempoMark& a, const TempoMark& b) { return a.time < b.time; });
    double position = 0.0;
    double bpm = GetStartTempo();
    double samples = 0.0;
    for (const TempoMark& mark : marks)
    {
        if (mark.time >= length)
            break;
        if (mark.time > position)
        {
            samples += (mark.time - position) * ratePerQuarter / bpm;
            position = mark.time;
        }
        bpm = mark.bpm;
    }
    samples += (length - position) * ratePerQuarter / bpm;
    request.samples = ToSampleCount(samples);
}

bool SeqGraph::LoadMidiFile(const GP_Path& path, SeqTrack* track, bool adoptTempo, SeqMidiFileError* error)
{
    if (track == nullptr || track->GetGraph() != this)
    {
        if (error != nullptr)
            *error = SeqMidiFileError{{}, -1, "no track to read into"};
        return false;
    }
    float firstTempo = 0.0f;
    bool read = false;
    {
        BusyScope scope(*this);
        track->Clear();
        try
        {
            read = ReadMidiFile(path, *track, firstTempo, error);
        }
        catch (const std::bad_alloc&)
        {
            if (error != nullptr)
                *error = SeqMidiFileError{path.GetText(), -1, "out of memory"};
            read = false;
        }
        if (!read)
            track->Clear();
        track->ResetPartCursors();
    }
    if (!read)
        return false;
    if (adoptTempo && firstTempo > 0.0f && SetTempo(firstTempo))
        startTempo.store(firstTempo, std::memory_order_release);
    else
        startTempo.store(GetTempo(), std::memory_order_release);
    return true;
}

double SeqGraph::GetSampleRate() const
{
    return host != nullptr ? static_cast<double>(host->GetProcessingRate()) : 0.0;
}
