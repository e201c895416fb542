#pragma once

#include "seq/src/SeqObject.h"
#include "seq/src/SeqPart.h"

#include <cstdint>
#include <memory>
#include <vector>

class SeqClock;

// A track (type 4): timed MIDI events in parts, played in step with the audio
// blocks. Each block the graph locates the track to the song position at the
// block's start; the track queues the events that fall into the block with
// their sample offsets, and then the graph asks it sample by sample to emit
// the queued events of that sample on their output ports, to its listeners.
// Song time is in MIDI clocks; the conversion to samples comes from the
// graph's clock.
//
// Threads: Locate, QueueBlockEvents and DispatchAt run on the audio thread
// and allocate nothing. Parts and events are added, removed and read on the
// control thread while the clock is stopped (the block step then leaves the
// parts alone). Events enter a track through NewEvent or AppendEvent, which
// keep room in the block queue for every event the track holds, so queueing
// never has to grow it.
class SeqTrack : public SeqObject
{
public:
    SeqTrack();
    ~SeqTrack() override;

    // Removes every part, then drops the ports.
    void Reset() override;
    // Switching off first sends note-offs for every note still held.
    void SetActive(bool on) override;

    // Sets the song position (clocks) of the coming block. Moving backwards,
    // or to 0 or before, makes every part read from its head again; moving
    // forward keeps the cursors, so the events passed over are not
    // delivered. Audio thread.
    void Locate(double clocks) noexcept;
    // Every part reads from its head again. Audio thread.
    void ResetPartCursors() noexcept;
    // Sets the position without touching the cursors. Audio thread.
    void SetPositionClocks(double clocks) noexcept { position = clocks; }
    double GetPositionClocks() const { return position; }
    // Queues the events of a block of n samples that starts at the position,
    // part by part, each part in list order, and gives each its sample
    // offset. Reports events left over from the previous block ("warning:
    // lost %u events") and tells the listeners whether the block starts
    // beyond the track's length (code 3) or not (0). An inactive track, or
    // one without a clock, queues nothing. Audio thread.
    void QueueBlockEvents(uint32_t n) noexcept;
    // Emits the queued events whose offset is s. True, with next set, when a
    // queued event lies later in the block. Audio thread.
    bool DispatchAt(uint32_t s, uint32_t n, uint32_t& next) noexcept;
    // Events queued in the current block and events queued but not emitted.
    int32_t QueuedCount() const { return static_cast<int32_t>(queue.size()); }
    uint32_t LostCount() const { return lost; }

    // Appends a new empty part, which becomes the current part. Throws
    // std::bad_alloc.
    SeqPart* AddPart();
    // Null for an index at or beyond the part count; a negative index names
    // the current part.
    SeqPart* GetPart(int32_t index) const;
    int32_t PartCount() const { return static_cast<int32_t>(parts.size()); }
    int32_t CurrentPart() const { return currentPart; }
    // Events in a part's main chain; 0 for a part the track lacks.
    int32_t EventCount(int32_t part) const;
    // A new empty MIDI event appended to a part (negative: the current
    // part; a part is added first when there is none); null for a part the
    // track lacks. Throws std::bad_alloc.
    SeqEvent* NewEvent(int32_t part = -1);
    // Appends a node from the event pool to a part (negative: the current
    // part). On success the part owns the node; false, and the node stays
    // the caller's, for a part the track lacks. Throws std::bad_alloc.
    bool AppendEvent(int32_t part, SeqEventNode* node);
    // Deletes a part with its events (negative: the current part; nothing
    // for a part the track lacks); later parts move down by one and the
    // current-part index stays.
    void RemovePart(int32_t part);
    // Removes every part, from the last to the first.
    void Clear();

    // Persistence: the object's content, then the parts with their events
    // (see SeqObject). Read parts are appended after the parts the track has.
    void WriteXml(SeqXmlCursor& cursor) const override;
    void ReadXml(SeqXmlCursor& cursor) override;
    bool WriteStream(GP_DataStream& stream) const override;
    bool ReadStream(GP_DataStream& stream, int32_t depth = 0) override;

    // Length in MIDI clocks.
    double GetLength() const { return length; }
    void SetLength(double clocks) { length = clocks; }

private:
    SeqClock* Clock() const noexcept;
    int32_t Resolve(int32_t part) const { return part < 0 ? currentPart : part; }

    std::vector<SeqEventNode*> queue;
    uint32_t lost = 0;
    double length = 96.0;
    double position = 0.0;
    std::vector<std::unique_ptr<SeqPart>> parts;
    int32_t currentPart = -1;
    // Events held in all parts, the room the queue keeps.
    size_t eventTotal = 0;
};
