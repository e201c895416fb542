#include "seq/src/SeqTrack.h"

#include "gp/src/Common/GP_Error.h"
#include "platform/rt/PF_Realtime.h"
#include "seq/src/SeqClock.h"
#include "seq/src/SeqGraph.h"
#include "seq/src/SeqListener.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A distance this close below a whole number of samples counts as that
// number. Rounding in song time (clock positions and event times) stays far
// below it, and no timing a file can express comes this close to a sample
// without lying on it.
constexpr double OFFSET_TOLERANCE_SAMPLES = 1e-4;
constexpr double NO_BOUND = std::numeric_limits<double>::infinity();
} // namespace

// One pass of a block's walk over a part's list.
struct SeqTrack::Span
{
    // Song time of the block's first sample, counted in this pass.
    double origin;
    double samplesPerClock;
    // Events before `from` belong only to the song's first pass; events
    // after `to` (the loop's end) wait for the next pass.
    double from;
    double to;
    uint32_t n;
    // The walk starts at a node where an earlier block stopped, so nothing
    // from there on has been delivered.
    bool continuing;
};

SeqTrack::SeqTrack() = default;

SeqTrack::~SeqTrack() = default;

void SeqTrack::Reset()
{
    Clear();
    SeqObject::Reset();
}

void SeqTrack::SetActive(bool on)
{
    if (!on && IsActive())
        AllNotesOff();
    SeqObject::SetActive(on);
}

SeqClock* SeqTrack::Clock() const noexcept
{
    return GetGraph() != nullptr ? GetGraph()->GetClock() : nullptr;
}

void SeqTrack::Locate(double clocks) noexcept
{
    const double old = position;
    position = clocks;
    finishPass = false;
    if (continuation)
    {
        if (std::fabs(clocks - continuationClocks) <= continuationTolerance)
            return;
        if (continuationLoop > 0.0 &&
            std::fabs(clocks - (continuationClocks - continuationLoop)) <= continuationTolerance)
        {
            finishPass = true;
            return;
        }
    }
    if (clocks < old || clocks <= 0.0)
        ResetPartCursors();
}

void SeqTrack::ResetPartCursors() noexcept
{
    for (const std::unique_ptr<SeqPart>& part : parts)
        part->SetCursor(nullptr);
    continuation = false;
    finishPass = false;
}

void SeqTrack::Enqueue(SeqEventNode* node, uint32_t offset) noexcept
{
    // Counted until it is emitted; an event that finds no room is never
    // emitted and so is reported as lost.
    ++lost;
    if (queue.size() < queue.capacity())
        queue.push_back({node, offset});
}

SeqTrack::WalkEnd SeqTrack::Walk(SeqEventNode*& node, const Span& span) noexcept
{
    for (; node != nullptr; node = node->next)
    {
        const double time = node->time;
        if (!std::isfinite(time) || time < span.from)
            continue;
        if (time > span.to)
            return WalkEnd::PASSED;
        double x = (time - span.origin) * span.samplesPerClock;
        if (x + OFFSET_TOLERANCE_SAMPLES < 0.0)
        {
            // Before the block: delivered by an earlier block, or passed over
            // by a jump. A node from which an earlier block stopped has not
            // been delivered; when rounding put it less than a sample before
            // this block's start, it is due at once.
            if (!span.continuing || x <= -1.0)
                continue;
            x = 0.0;
        }
        const double offset = std::floor(x + OFFSET_TOLERANCE_SAMPLES);
        if (!(offset < static_cast<double>(span.n)))
            return WalkEnd::DEFERRED;
        Enqueue(node, static_cast<uint32_t>(offset));
    }
    return WalkEnd::DONE;
}

void SeqTrack::QueueBlockEvents(uint32_t n) noexcept
{
    // Whatever an inactive track queued before is dropped, so that nothing
    // stale is counted or emitted later.
    queue.clear();
    const bool finishing = finishPass;
    finishPass = false;
    continuation = false;
    if (!IsActive())
        return;
    if (lost != 0)
    {
        // A diagnostic on a fault path: the debug output may allocate.
        platform::RealtimeExemption exemption;
        GP_DebugPrint("warning: lost %u events", lost);
        lost = 0;
    }
    SeqClock* clock = Clock();
    if (clock == nullptr)
        return;
    const double samplesPerClock = clock->GetSamplesPerClock();
    const double clocksPerSample = clock->GetClocksPerSample();
    if (!(samplesPerClock > 0.0) || !std::isfinite(samplesPerClock) || !std::isfinite(position))
        return;
    double loopStart = 0.0;
    double loopLength = 0.0;
    const bool looping = clock->GetLoop(loopStart, loopLength) && loopLength > 0.0;
    const double loopEnd = looping ? loopStart + loopLength : NO_BOUND;
    const double blockSamples = static_cast<double>(n);

    // Pass j of this block (0 = the pass the block starts in) counts song
    // time from position − j × loop length at the block's first sample; the
    // loop turns after it at (loop end − that origin) samples. A turn on the
    // block's last boundary or beyond belongs to a later block. At most one
    // turn per sample is played.
    uint32_t turns = 0;
    while (looping && turns < n)
    {
        const double origin = position - static_cast<double>(turns) * loopLength;
        const double turnAt = (loopEnd - origin) * samplesPerClock;
        if (!(std::floor(turnAt + OFFSET_TOLERANCE_SAMPLES) < blockSamples))
            break;
        ++turns;
    }

    for (const std::unique_ptr<SeqPart>& part : parts)
    {
        SeqEventNode* node = part->Cursor();
        bool continuing = node != nullptr;
        if (looping && finishing && node != nullptr)
        {
            // The pass the cursor stands in ended on this block's start: its
            // events up to the loop's end come first. That pass counts song
            // time from one loop length after this block's start.
            const Span tail{position + loopLength, samplesPerClock, -NO_BOUND, loopEnd, n, true};
            if (Walk(node, tail) == WalkEnd::DEFERRED)
            {
                part->SetCursor(node);
                continue;
            }
            node = nullptr;
            continuing = false;
        }
        if (node == nullptr)
            node = part->List().Head();
        for (uint32_t pass = 0;; ++pass)
        {
            const Span span{position - static_cast<double>(pass) * loopLength, samplesPerClock,
                            pass == 0 ? -NO_BOUND : loopStart, loopEnd, n, continuing};
            if (Walk(node, span) == WalkEnd::DEFERRED || pass == turns)
                break;
            // The loop turns inside this block: the next pass from the head.
            node = part->List().Head();
            continuing = false;
        }
        part->SetCursor(node);
    }

    continuation = true;
    continuationClocks = position + blockSamples * clocksPerSample - static_cast<double>(turns) * loopLength;
    continuationLoop = looping ? loopLength : 0.0;
    continuationTolerance = 0.5 * clocksPerSample;

    SeqPosition start = SeqPosition::Clocks(0.0);
    clock->GetPosition(start, n);
    NotifyIfChanged(length < start.clocks ? SeqListener::NOTIFY_PASSED_END : SeqListener::NOTIFY_PLAYING);
}

bool SeqTrack::DispatchAt(uint32_t s, uint32_t n, uint32_t& next) noexcept
{
    if (queue.empty())
        return false;
    uint32_t best = n;
    bool later = false;
    for (const Queued& entry : queue)
    {
        if (entry.offset == s)
        {
            // An event queued for two passes of one block carries the offset
            // of the pass being emitted.
            entry.node->message.sampleOffset = s;
            Emit(entry.node->OutputPort(), *entry.node);
            if (lost > 0)
                --lost;
        }
        else if (entry.offset > s)
        {
            best = std::min(best, entry.offset);
            later = true;
        }
    }
    if (later && best < n)
    {
        next = best;
        return true;
    }
    return false;
}

SeqPart* SeqTrack::AddPart()
{
    parts.push_back(std::make_unique<SeqPart>());
    currentPart = PartCount() - 1;
    return parts.back().get();
}

SeqPart* SeqTrack::GetPart(int32_t index) const
{
    const int32_t resolved = Resolve(index);
    if (resolved < 0 || resolved >= PartCount())
        return nullptr;
    return parts[static_cast<size_t>(resolved)].get();
}

int32_t SeqTrack::EventCount(int32_t part) const
{
    const SeqPart* found = part < 0 ? nullptr : GetPart(part);
    return found != nullptr ? found->List().Count() : 0;
}

SeqEvent* SeqTrack::NewEvent(int32_t part)
{
    if (parts.empty())
        AddPart();
    if (GetPart(part) == nullptr)
        return nullptr;
    SeqEventNode* node = AllocSeqEvent();
    try
    {
        AppendEvent(part, node);
    }
    catch (...)
    {
        FreeSeqEvent(node);
        throw;
    }
    return node;
}

bool SeqTrack::AppendEvent(int32_t part, SeqEventNode* node)
{
    SeqPart* target = GetPart(part);
    if (target == nullptr || node == nullptr)
        return false;
    // The queue keeps room for every event twice (a block that turns the
    // loop holds events of two passes), so a block never grows it.
    const size_t room = 2 * (eventTotal + 1);
    if (queue.capacity() < room)
        queue.reserve(std::max<size_t>({room, queue.capacity() * 2, 64}));
    target->List().Insert(node);
    ++eventTotal;
    return true;
}

void SeqTrack::RemovePart(int32_t part)
{
    const int32_t resolved = Resolve(part);
    if (resolved < 0 || resolved >= PartCount())
        return;
    // The queue may point into the part's events.
    queue.clear();
    const SeqEventList& list = parts[static_cast<size_t>(resolved)]->List();
    eventTotal -= std::min(eventTotal, static_cast<size_t>(list.Count() + list.PendingCount()));
    parts.erase(parts.begin() + resolved);
}

void SeqTrack::Clear()
{
    while (!parts.empty())
        RemovePart(PartCount() - 1);
}
