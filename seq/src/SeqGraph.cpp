/*
 * Owns the sequencer's objects and steps them block by block, while control threads edit the
 * object list or ask for transport changes. Transport calls made outside a step push commands into
 * a ring, which ProcessBlock drains before it advances the clock, routes MIDI and dispatches the
 * tracks' events. Work on the object list raises the busy count and waits for a running step; a
 * step that finds the count raised leaves the objects alone. Results return to control threads
 * through atomics such as tempo, songAtStart and doneTransport.
 */
#include "seq/src/SeqGraph.h"

#include "platform/rt/PF_Realtime.h"
#include "seq/src/SeqContainer.h"
#include "seq/src/SeqEventPool.h"
#include "seq/src/SeqHost.h"
#include "seq/src/SeqMidiFilter.h"
#include "seq/src/SeqMidiIn.h"
#include "seq/src/SeqMidiOut.h"
#include "seq/src/SeqPlainObjects.h"
#include "seq/src/SeqReceiver.h"
#include "seq/src/SeqTrack.h"

#include <algorithm>
#include <cmath>

namespace
{
// An id without a case still yields a plain SeqObject, so CreateObject needs no null check; it
// records the id with SetType afterwards, which keeps the type of a plain object.
std::unique_ptr<SeqObject> MakeObject(int32_t type)
{
    switch (type)
    {
    case SeqType::CONTAINER:
        return std::make_unique<SeqContainer>();
    case SeqType::RECEIVER:
        return std::make_unique<SeqReceiver>();
    case SeqType::TRACK:
        return std::make_unique<SeqTrack>();
    case SeqType::MIDI_OUT:
        return std::make_unique<SeqMidiOut>();
    case SeqType::AUTOMATION:
        return std::make_unique<SeqAutomation>();
    case SeqType::MIDI_IN:
        return std::make_unique<SeqMidiIn>();
    case SeqType::MIDI_FILTER:
        return std::make_unique<SeqMidiFilter>();
    case SeqType::MIDI_MODIFIER:
        return std::make_unique<SeqMidiModifier>();
    case SeqType::MIDI_MAPPER:
        return std::make_unique<SeqMidiMapper>();
    default:
        return std::make_unique<SeqObject>();
    }
}
} // namespace

SeqGraph::SeqGraph(SeqHost* host) : host(host) {}

SeqGraph::~SeqGraph()
{
    // After an explicit Shutdown the flag is clear and this is skipped, so the pool user is not
    // given back twice.
    if (initialised)
        Shutdown();
    // Newest first; each object leaves its container's list before it goes.
    while (!objects.empty())
    {
        SeqObject* object = objects.back().get();
        if (SeqContainer* parent = object->GetParent())
            parent->RemoveChild(object);
        objects.pop_back();
    }
}

int32_t SeqGraph::Init()
{
    // A repeated call must not register a second pool user, since Shutdown gives back just one.
    if (initialised)
        return 0;
    tempo.store(DEFAULT_TEMPO, std::memory_order_release);
    startTempo.store(DEFAULT_TEMPO, std::memory_order_release);
    initialised = true;
    return SeqEventPoolAddUser();
}

void SeqGraph::Shutdown()
{
    if (!initialised)
        return;
    {
        // The reset comes before the pool user is given back: tracks drop their events here, and
        // SeqEventPoolRemoveUser releases the chunks only when neither a user nor a live node is
        // left.
        BusyScope scope(*this);
        for (const std::unique_ptr<SeqObject>& object : objects)
            object->Reset();
    }
    initialised = false;
    SeqEventPoolRemoveUser();
}

void SeqGraph::SetClock(SeqClock* songClock)
{
    clock = songClock;
    // Remembered so that FollowRate sets the tempo again only once the host's rate differs from
    // this one.
    clockRate = host != nullptr ? host->GetProcessingRate() : 0;
    if (clock != nullptr)
    {
        tempo.store(clock->GetTempo(), std::memory_order_release);
        startTempo.store(clock->GetTempo(), std::memory_order_release);
    }
    // No block runs yet, so the clock may be read here.
    PublishSongStart();
}

SeqObject* SeqGraph::CreateObject(int32_t type, SeqContainer* container)
{
    BusyScope scope(*this);
    // A container of another graph is treated as none, and the object becomes a top-level one.
    if (container != nullptr && container->GetGraph() != this)
        container = nullptr;
    std::unique_ptr<SeqObject> made = MakeObject(type);
    SeqObject* object = made.get();
    object->SetType(type);
    object->SetGraph(this);
    // Room first, so that the lists stay in step when an allocation fails.
    midiInputs.reserve(midiInputs.size() + 1);
    tracks.reserve(tracks.size() + 1);
    // Ownership moves into the list; the raw pointer stays valid because the object itself does
    // not move.
    objects.push_back(std::move(made));
    if (auto* input = dynamic_cast<SeqMidiIn*>(object))
        midiInputs.push_back(input);
    if (auto* track = dynamic_cast<SeqTrack*>(object))
        tracks.push_back(track);
    object->SetParent(container);
    if (container != nullptr)
        container->AddChild(object);
    // Comes last because the default id is the lowest one free among the siblings, and
    // LowestFreeId finds those through the parent set above.
    object->InitDefaults();
    return object;
}

void SeqGraph::DeleteObject(SeqObject* object)
{
    BusyScope scope(*this);
    auto holds = [object](const std::unique_ptr<SeqObject>& p) { return p.get() == object; };
    // The pointer is only compared here, not followed, so null or an object of another graph ends
    // the call untouched.
    if (object == nullptr || std::find_if(objects.begin(), objects.end(), holds) == objects.end())
        return;
    if (auto* container = dynamic_cast<SeqContainer*>(object))
        container->ClearChildren();
    if (SeqContainer* parent = object->GetParent())
        parent->RemoveChild(object);
    // Both side lists hold plain pointers to objects owned by the main list. They must let go
    // before the erase below, or the next block would call a destroyed object.
    midiInputs.erase(std::remove(midiInputs.begin(), midiInputs.end(), object), midiInputs.end());
    tracks.erase(std::remove(tracks.begin(), tracks.end(), object), tracks.end());
    for (const std::unique_ptr<SeqObject>& other : objects)
        other->DisconnectFrom(*object);
    object->Reset();
    // Children deleted above have shifted the array: find the object again.
    objects.erase(std::find_if(objects.begin(), objects.end(), holds));
}

// Ids are unique among siblings only, so objects in different containers may share one; the
// earliest in creation order wins.
SeqObject* SeqGraph::FindObjectById(int32_t id) const
{
    if (id < 0)
        return nullptr;
    for (const std::unique_ptr<SeqObject>& object : objects)
    {
        if (object->GetId() == id)
            return object.get();
    }
    return nullptr;
}

// With a parent, the container answers for its children. Without one, the siblings are the other
// top-level objects, so equal ids under different parents do not clash.
bool SeqGraph::IsIdTaken(const SeqObject& object, int32_t id) const
{
    if (const SeqContainer* parent = object.GetParent())
        return parent->HasChildWithId(&object, id);
    for (const std::unique_ptr<SeqObject>& other : objects)
    {
        if (other.get() != &object && other->GetParent() == nullptr && other->GetId() == id)
            return true;
    }
    return false;
}

// Marks the siblings' ids in a table and returns the first open slot. For example, in a container
// of four children where the other three have ids 0, 1 and 3, the table has five slots and the
// answer is 2.
int32_t SeqGraph::LowestFreeId(const SeqObject& object) const
{
    // One pass over the siblings: among n siblings one of the ids 0 to n is
    // free.
    std::vector<bool> taken;
    auto mark = [&object, &taken](const SeqObject* sibling) {
        if (sibling == &object)
            return;
        const int32_t id = sibling->GetId();
        // Negative ids and ids beyond the table can be ignored, because a lower slot is bound to
        // be free.
        if (id >= 0 && static_cast<size_t>(id) < taken.size())
            taken[static_cast<size_t>(id)] = true;
    };
    if (const SeqContainer* parent = object.GetParent())
    {
        taken.assign(parent->Children().size() + 1, false);
        for (const SeqObject* child : parent->Children())
            mark(child);
    }
    else
    {
        taken.assign(objects.size() + 1, false);
        for (const std::unique_ptr<SeqObject>& other : objects)
        {
            if (other->GetParent() == nullptr)
                mark(other.get());
        }
    }
    if (!taken[0])
        return 0;
    size_t id = 1;
    while (id < taken.size() && taken[id])
        ++id;
    return static_cast<int32_t>(id);
}

SeqObject* SeqGraph::GetObject(int32_t index) const
{
    if (index < 0 || index >= ObjectCount())
        return nullptr;
    return objects[static_cast<size_t>(index)].get();
}

// ---- Block step -------------------------------------------------------------

bool SeqGraph::OnBlockThread() const noexcept
{
    // The stored thread id outlives the step, so it counts only while the epoch is odd. Otherwise
    // a thread that renders blocks and then makes control calls would be taken to be inside a
    // step.
    return (blockEpoch.load(std::memory_order_acquire) & 1u) != 0 &&
           blockThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

// The epoch goes odd on entry and even on exit, say from 6 to 7 to 8. A BusyScope on another
// thread that reads 7 waits until the value changes, so both increments are needed on every path.
void SeqGraph::ProcessBlock(uint32_t n) noexcept
{
    platform::RealtimeScope realtime;
    blockThread.store(std::this_thread::get_id(), std::memory_order_release);
    // Announce the step before looking at the busy count; busy work raises
    // the count before it looks at the epoch, so one of the two sees the other.
    blockEpoch.fetch_add(1, std::memory_order_seq_cst);
    // Read once, so that draining, routing and dispatch follow the same choice. Work that raises
    // the count later waits for the epoch to change.
    const bool isBusy = busy.load(std::memory_order_seq_cst) != 0;
    if (!isBusy)
    {
        DrainRequests();
        FollowRate();
    }
    // Advances even when busy, so song time keeps pace with the audio; undrained requests stay in
    // the ring for a later step.
    if (clock != nullptr)
        clock->Advance(static_cast<int32_t>(n));
    if (!isBusy)
    {
        RouteHostMidi(n);
        if (notesOffPending)
        {
            notesOffPending = false;
            AllNotesOff();
        }
        if (clock != nullptr && clock->IsRunning())
        {
            SeqPosition start = SeqPosition::Clocks(0.0);
            // The clock has already moved on by n samples, so n is passed to get the position at
            // the block's start.
            clock->GetPosition(start, n);
            for (SeqTrack* track : tracks)
            {
                track->Locate(start.clocks);
                // Must come before queueing, so that a pending event that falls into this block
                // can still be queued.
                for (int32_t p = 0; p < track->PartCount(); ++p)
                    track->GetPart(p)->List().SplicePending();
                track->QueueBlockEvents(n);
            }
            int32_t next = 0;
            for (uint32_t s = 0; s < n;)
            {
                DispatchAt(s, n, next);
                // Each pass must move beyond s, or the loop ends. With n = 64 and events at 0, 16
                // and 40, DispatchAt runs at those three offsets and then leaves next at −1.
                if (next < 0 || static_cast<uint32_t>(next) <= s)
                    break;
                s = static_cast<uint32_t>(next);
            }
        }
        // Waits until dispatch is over, so that a listener's stop does not move the clock and the
        // tracks' cursors in the middle of the loop above.
        if (deferredStop)
        {
            const bool rewind = deferredRewind;
            deferredStop = false;
            deferredRewind = false;
            ApplyStartStop(false, rewind);
        }
    }
    PublishSongStart();
    blockEpoch.fetch_add(1, std::memory_order_seq_cst);
}

void SeqGraph::PublishSongStart() noexcept
{
    // Without a clock the song counts as being at its start. A running clock does not, even at
    // position 0.
    bool atStart = clock == nullptr;
    if (clock != nullptr && !clock->IsRunning())
    {
        SeqPosition position = SeqPosition::Clocks(0.0);
        clock->GetPosition(position, 0);
        atStart = position.clocks <= 0.0;
    }
    songAtStart.store(atStart, std::memory_order_release);
}

int32_t SeqGraph::DispatchAt(uint32_t s, uint32_t n, int32_t& next) noexcept
{
    next = -1;
    // Busy work may have begun since the step started. Leaving next at −1 also ends the loop in
    // ProcessBlock, so the waiting thread gets its turn sooner.
    if (busy.load(std::memory_order_acquire) > 0)
        return 0;
    int64_t best = -1;
    for (SeqTrack* track : tracks)
    {
        uint32_t later = 0;
        // Keeps the nearest later offset over all tracks. With n = 64 and s = 0, tracks reporting
        // 40 and 16 take best from −1 to 40 and then to 16.
        if (track->DispatchAt(s, n, later) && later > 0 && later > s)
            best = std::min<int64_t>(best < 0 ? n : best, later);
    }
    if (best >= 0)
        next = static_cast<int32_t>(best);
    return 0;
}

void SeqGraph::AllNotesOff() noexcept
{
    for (const std::unique_ptr<SeqObject>& object : objects)
        object->AllNotesOff();
}

void SeqGraph::RouteHostMidi(uint32_t n) noexcept
{
    if (midiInputs.empty() || host == nullptr)
        return;
    host->RewindMidiEvents();
    SeqMessage message;
    uint32_t s = 0;
    while (s < n)
    {
        int32_t next = -1;
        // Takes the messages at offset s one by one, passing each MIDI message to every input;
        // next then tells where to look on.
        while (host->GetNextMidiEvent(static_cast<int32_t>(s), message, 0, next))
        {
            if (message.kind != SeqMessageKind::MIDI)
                continue;
            for (SeqMidiIn* input : midiInputs)
                input->Receive(message);
        }
        if (next < 0 || static_cast<uint32_t>(next) <= s)
            break;
        s = static_cast<uint32_t>(next);
    }
    // The engine reads the same events after this step.
    host->RewindMidiEvents();
}

void SeqGraph::DrainRequests() noexcept
{
    SeqTransportCommand command;
    while (commands.Pop(command))
    {
        switch (command.kind)
        {
        case SeqTransportCommand::Kind::START:
        case SeqTransportCommand::Kind::STOP:
            ApplyStartStop(command.kind == SeqTransportCommand::Kind::START, command.flag);
            // Marked only after the change is applied; until then IsPlaying answers from the
            // request itself.
            doneTransport.store(command.sequence, std::memory_order_release);
            break;
        case SeqTransportCommand::Kind::TEMPO:
            ApplyTempo(command.tempo);
            break;
        case SeqTransportCommand::Kind::LOOP:
            if (clock != nullptr)
            {
                // A negative length means that the clock keeps the length it has.
                if (command.loopLength >= 0.0)
                    clock->SetLoopLength(SeqPosition::Clocks(command.loopLength));
                clock->SetLoop(command.flag);
            }
            break;
        case SeqTransportCommand::Kind::NOTES_OFF:
            // ProcessBlock tests this flag after draining, so the note-offs go out in the same
            // step.
            notesOffPending = true;
            break;
        }
    }
}

void SeqGraph::FollowRate() noexcept
{
    if (host == nullptr || clock == nullptr)
        return;
    const uint32_t rate = host->GetProcessingRate();
    if (rate == clockRate)
        return;
    clockRate = rate;
    // Setting the same tempo again makes the clock recompute its timing for the new rate. A rate
    // of 0 is remembered but not applied, and the next real rate differs from it and gets through.
    if (rate > 0)
        clock->SetTempo(clock->GetTempo());
}

void SeqGraph::ApplyStartStop(bool start, bool rewind) noexcept
{
    if (clock == nullptr)
        return;
    SeqPosition position = SeqPosition::Clocks(0.0);
    if (!rewind)
        clock->GetPosition(position, 0);
    // The start tempo is restored before the clock starts, so the first events after a rewind run
    // at it.
    if (rewind)
        ApplyTempo(startTempo.load(std::memory_order_acquire));
    if (start)
        clock->Start(position);
    else
        clock->Stop(rewind);
    // Only sets the flag. For a request from the ring the note-offs go out later in the same step;
    // for a deferred stop they wait for the next block.
    if (!start || rewind)
        notesOffPending = true;
    for (SeqTrack* track : tracks)
    {
        track->Locate(position.clocks);
        // A rewind plays the song from its first event, whatever the last
        // block left pending.
        if (rewind)
            track->ResetPartCursors();
    }
    // Before the request is marked as carried out, so that a control thread
    // that sees it done also sees where it left the clock.
    PublishSongStart();
}

// Leaves startTempo alone, so a tempo event during playback does not change what a rewind
// restores.
void SeqGraph::ApplyTempo(float bpm) noexcept
{
    if (clock != nullptr)
        clock->SetTempo(bpm);
    if (host != nullptr)
        clockRate = host->GetProcessingRate();
    tempo.store(bpm, std::memory_order_release);
}

// ---- Transport ----------------------------------------------------------------

bool SeqGraph::StartStop(bool start, bool rewind)
{
    if (clock == nullptr)
        return false;
    if (OnBlockThread())
    {
        if (start)
        {
            // A start from inside the step: at once, so that the next block
            // plays; any stop deferred earlier in this block is void.
            deferredStop = false;
            deferredRewind = false;
            ApplyStartStop(true, rewind);
        }
        else
        {
            deferredStop = true;
            // Rewind requests add up: a stop with rewind followed by a plain stop in the same
            // block still rewinds.
            deferredRewind = deferredRewind || rewind;
        }
        return true;
    }
    SeqTransportCommand command;
    command.kind = start ? SeqTransportCommand::Kind::START : SeqTransportCommand::Kind::STOP;
    command.flag = rewind;
    // Numbers start at 1 while doneTransport starts at 0, so the very first request already counts
    // as outstanding.
    command.sequence = nextSequence.fetch_add(1, std::memory_order_relaxed);
    // A refused push uses up a number but leaves lastTransport as it was, so IsPlaying does not
    // wait for a request that will not run.
    if (!commands.Push(command))
        return false;
    // Packs the sequence above two flag bits, rewind as 2 and start as 1. A start with rewind and
    // sequence 3 gives 12 + 2 + 1 = 15, and shifting right by 2 yields 3 again.
    lastTransport.store((command.sequence << 2) | (rewind ? 2u : 0u) | (start ? 1u : 0u),
                        std::memory_order_release);
    return true;
}

bool SeqGraph::RequestAllNotesOff()
{
    if (OnBlockThread())
    {
        notesOffPending = true;
        return true;
    }
    SeqTransportCommand command;
    command.kind = SeqTransportCommand::Kind::NOTES_OFF;
    return commands.Push(command);
}

bool SeqGraph::IsPlaying() const
{
    const uint64_t last = lastTransport.load(std::memory_order_acquire);
    // While the latest request is outstanding its start bit is the answer; once it is carried out,
    // the clock is asked.
    if ((last >> 2) > doneTransport.load(std::memory_order_acquire))
        return (last & 1u) != 0;
    return clock != nullptr && clock->IsRunning();
}

bool SeqGraph::SetTempo(float bpm)
{
    if (!std::isfinite(bpm) || bpm <= 0.0f)
        return false;
    if (OnBlockThread())
    {
        ApplyTempo(bpm);
        return true;
    }
    if (clock == nullptr)
    {
        // With no clock there is no position to respect, so both tempos change at once without the
        // ring.
        tempo.store(bpm, std::memory_order_release);
        startTempo.store(bpm, std::memory_order_release);
        return true;
    }
    // At the song's start: stopped, and either at position 0 as the last
    // block step left it or with a rewind on its way. The clock's position
    // belongs to the block step; this thread reads only what it published.
    bool atStart = false;
    if (!IsPlaying())
    {
        const uint64_t last = lastTransport.load(std::memory_order_acquire);
        const bool pending = (last >> 2) > doneTransport.load(std::memory_order_acquire);
        atStart = (pending && (last & 2u) != 0) || songAtStart.load(std::memory_order_acquire);
    }
    SeqTransportCommand command;
    command.kind = SeqTransportCommand::Kind::TEMPO;
    command.tempo = bpm;
    if (!commands.Push(command))
        return false;
    // Stored only after the push succeeds, so a refused request leaves both tempos unchanged.
    if (atStart)
        startTempo.store(bpm, std::memory_order_release);
    tempo.store(bpm, std::memory_order_release);
    return true;
}

bool SeqGraph::SetLoop(bool on, double loopLengthClocks)
{
    if (OnBlockThread())
    {
        if (clock != nullptr)
        {
            if (loopLengthClocks >= 0.0)
                clock->SetLoopLength(SeqPosition::Clocks(loopLengthClocks));
            clock->SetLoop(on);
        }
        looping.store(on, std::memory_order_release);
        return true;
    }
    SeqTransportCommand command;
    command.kind = SeqTransportCommand::Kind::LOOP;
    command.flag = on;
    // A length that is not finite is sent as −1, which DrainRequests takes as no change of length.
    command.loopLength = std::isfinite(loopLengthClocks) ? loopLengthClocks : -1.0;
    if (!commands.Push(command))
        return false;
    // Published before the block step has carried the request out, so IsLooping reports what was
    // asked for.
    looping.store(on, std::memory_order_release);
    return true;
}
