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
// Sample offsets: an event's offset is its distance from the block's start
// in samples, truncated; a distance that lies within a ten-thousandth of a
// sample below a whole number counts as that number, so that rounding in
// song time never moves an event on an exact sample one sample early. Every
// event belongs to exactly one block: the one whose samples hold its offset.
//
// Looping: while the clock loops, the events from the loop's start to its
// end (the end included) play once per pass. A block that crosses the loop's
// end plays the rest of the pass, then the next pass from the loop's start,
// each event at its own sample; events at the loop's end come before those
// at its start. When the clock folds the next block's start back into the
// loop, the track goes on from where the last block left off, and a pass
// whose end fell exactly on the block boundary finishes at the next block's
// first sample.
//
// Threads: Locate, QueueBlockEvents and DispatchAt run on the audio thread
// and allocate nothing. Parts and events are added, removed and read on the
// control thread while the clock is stopped (the block step then leaves the
// parts alone). Events enter a track through NewEvent or AppendEvent, which
// keep room in the block queue for every event the track holds twice over
// (a block that turns the loop may hold an event once per pass); a block
// that would need more drops the rest and reports them as lost.
class SeqTrack : public SeqObject
{
public:
    SeqTrack();
    ~SeqTrack() override;

    // Removes every part, then drops the ports.
    void Reset() override;
    // Switching off first sends note-offs for every note still held.
    void SetActive(bool on) override;

    // Sets the song position (clocks) of the coming block. A position where
    // the last queued block ended (within half a sample), also when the
    // clock folded it back into the loop, continues from there. Otherwise
    // moving backwards, or to 0 or before, makes every part read from its
    // head again; moving forward keeps the cursors, so the events passed
    // over are not delivered. Audio thread.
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
    // Emits the queued events whose offset is s, each with its offset in the
    // message. True, with next set, when a queued event lies later in the
    // block. Audio thread.
    bool DispatchAt(uint32_t s, uint32_t n, uint32_t& next) noexcept;
    // Events queued in the current block (an event once per loop pass it
    // plays in) and events queued but not emitted.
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
    // An event queued for the current block and the sample it plays at.
    struct Queued
    {
        SeqEventNode* node;
        uint32_t offset;
    };
    // What a block's walk over one part's list sees.
    struct Span;
    enum class WalkEnd
    {
        DEFERRED, // stopped at an event of a later block
        PASSED,   // stopped at an event beyond the loop's end
        DONE,     // the list ended
    };

    SeqClock* Clock() const noexcept;
    int32_t Resolve(int32_t part) const { return part < 0 ? currentPart : part; }
    WalkEnd Walk(SeqEventNode*& node, const Span& span) noexcept;
    void Enqueue(SeqEventNode* node, uint32_t offset) noexcept;

    std::vector<Queued> queue;
    uint32_t lost = 0;
    double length = 96.0;
    double position = 0.0;
    std::vector<std::unique_ptr<SeqPart>> parts;
    int32_t currentPart = -1;
    // Events held in all parts; the queue keeps room for twice as many.
    size_t eventTotal = 0;
    // Where the last queued block ended, in the pass the cursors are in, the
    // loop length it turned at (0 without a loop) and half a sample in
    // clocks; valid until the cursors are reset.
    bool continuation = false;
    double continuationClocks = 0.0;
    double continuationLoop = 0.0;
    double continuationTolerance = 0.0;
    // The clock folded the block's start back into the loop at the end of a
    // pass the last block did not finish: the parts' cursors still stand in
    // that pass, whose events at the loop's end play first.
    bool finishPass = false;
};
