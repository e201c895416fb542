#include "seq/src/SeqTrack.h"

#include "gp/src/Common/GP_Error.h"
#include "platform/rt/PF_Realtime.h"
#include "seq/src/SeqClock.h"
#include "seq/src/SeqGraph.h"
#include "seq/src/SeqListener.h"

#include <algorithm>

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
    if (clocks < old || clocks <= 0.0)
        ResetPartCursors();
}

void SeqTrack::ResetPartCursors() noexcept
{
    for (const std::unique_ptr<SeqPart>& part : parts)
        part->SetCursor(nullptr);
}

void SeqTrack::QueueBlockEvents(uint32_t n) noexcept
{
    // Whatever an inactive track queued before is dropped, so that nothing
    // stale is counted or emitted later.
    queue.clear();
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
    const double clocksPerSample = clock->GetClocksPerSample();
    const double samplesPerClock = clock->GetSamplesPerClock();
    const double blockClocks = static_cast<double>(n) * clocksPerSample;
    const double blockSamples = static_cast<double>(n);

    for (const std::unique_ptr<SeqPart>& part : parts)
    {
        SeqEventNode* node = part->Cursor();
        // A part that stopped at a node in an earlier block continues there:
        // that node and those after it have not been delivered. Rounding in
        // the song position can put such a node a hair before this block's
        // start; it is then due at offset 0 and must not be skipped. A walk
        // from the head may meet delivered events and skips everything
        // before the block.
        const bool continuing = node != nullptr;
        if (node == nullptr)
        {
            node = part->List().Head();
            part->SetCursor(node);
        }
        for (; node != nullptr; node = node->next)
        {
            double d = node->time - position;
            if (d < 0.0)
            {
                if (!continuing || d <= -clocksPerSample)
                    continue;
                d = 0.0;
            }
            if (d > blockClocks)
                break;
            const double offset = d * samplesPerClock;
            if (!(offset < blockSamples))
                break;
            node->message.sampleOffset = static_cast<uint32_t>(offset);
            queue.push_back(node); // room is kept for every event the track holds
            ++lost;
        }
        part->SetCursor(node);
    }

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
    for (SeqEventNode* node : queue)
    {
        const uint32_t offset = node->message.sampleOffset;
        if (offset == s)
        {
            Emit(node->OutputPort(), *node);
            if (lost > 0)
                --lost;
        }
        else if (offset > s)
        {
            best = std::min(best, offset);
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
    // The queue keeps room for every event, so a block never grows it.
    if (queue.capacity() < eventTotal + 1)
        queue.reserve(std::max<size_t>({eventTotal + 1, queue.capacity() * 2, 64}));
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
