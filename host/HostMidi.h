#pragma once

// MIDI input for the host: timed messages, notes, and the note list of the
// command line.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host
{

// One short MIDI message at a frame. For VstHost::ProcessBlock the frame is
// the offset inside the block; for VstHost::Render it counts from the start of
// the render.
struct TimedMidi
{
    int64_t frame = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;

    bool IsNoteOn() const noexcept { return (status & 0xF0) == 0x90 && data2 != 0; }

    // Channels are 0 to 15.
    static TimedMidi NoteOn(int64_t frame, int channel, int key, int velocity);
    static TimedMidi NoteOff(int64_t frame, int channel, int key);
    static TimedMidi Control(int64_t frame, int channel, int controller, int value);
};

// The order in which messages of one frame reach a plug-in: by frame, and
// within a frame every other message (note-offs, controllers, program
// changes) before the note-ons, otherwise in the order given. So a note that
// ends where the same key starts again is released before it is struck.
bool MidiOrderBefore(const TimedMidi& a, const TimedMidi& b) noexcept;

// Sorts in that order; stable.
void SortMidi(std::vector<TimedMidi>& messages);

// A note of the command line's note list.
struct Note
{
    int key = 60; // 0 to 127
    int velocity = 100; // 1 to 127
    double startSeconds = 0.0; // >= 0
    double lengthSeconds = 0.5; // > 0
    int channel = 0; // 0 to 15
};

// Parses "key,velocity,start_seconds,length_seconds[,channel]" where channel
// is 1 to 16 as users count them. On failure answers false with a message
// that names the field and the accepted range.
bool ParseNote(const std::string& text, Note& note, std::string& error);

// A short phrase for renders without notes: a rising C major arpeggio from
// middle C, then the C major chord held for a second.
std::vector<Note> DefaultPhrase();

// Note-on and note-off messages for the notes at `sampleRate`, sorted with
// SortMidi. Start and end frames are rounded to the nearest frame; a note is
// at least one frame long.
std::vector<TimedMidi> NotesToMidi(std::span<const Note> notes, double sampleRate);

// End of the last note in seconds (0 for no notes).
double NotesEndSeconds(std::span<const Note> notes);

} // namespace host
