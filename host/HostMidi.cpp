/*
 * Turns note descriptions into MIDI messages ordered by frame. ParseNote reads one note of text
 * into a Note, NotesToMidi makes a note-on and note-off pair from it, and SortMidi puts the
 * messages in playing order. No state is kept between calls. Range checks sit in ParseNote; the
 * message builders only mask their arguments and report nothing.
 */
#include "host/HostMidi.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace host
{

namespace
{

// Masking wraps and does not clamp: 128 with mask 0x7F becomes 0, so a velocity of 128 would turn
// a note-on into a release.
uint8_t Byte(int value, int mask)
{
    return static_cast<uint8_t>(value & mask);
}

// Parses one whole field as an integer in [low, high].
bool ParseInt(std::string_view field, int low, int high, int& out)
{
    int value = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // from_chars stops at the first character it cannot use, so comparing end with the field's end
    // is what refuses "60x"; an empty field or a leading space sets ec.
    if (ec != std::errc() || end != field.data() + field.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Parses one whole field as a finite number above `low` (or equal to it when
// lowInclusive).
bool ParseSeconds(std::string_view field, double low, bool lowInclusive, double& out)
{
    double value = 0.0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // from_chars reads "inf" and "nan" as numbers, and a NaN would pass the bound check below
    // because its comparisons are false.
    if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
        return false;
    if (lowInclusive ? value < low : value <= low)
        return false;
    out = value;
    return true;
}

} // namespace

TimedMidi TimedMidi::NoteOn(int64_t frame, int channel, int key, int velocity)
{
    return {frame, static_cast<uint8_t>(0x90 | (channel & 0x0F)), Byte(key, 0x7F), Byte(velocity, 0x7F)};
}

TimedMidi TimedMidi::NoteOff(int64_t frame, int channel, int key)
{
    return {frame, static_cast<uint8_t>(0x80 | (channel & 0x0F)), Byte(key, 0x7F), 64};
}

TimedMidi TimedMidi::Control(int64_t frame, int channel, int controller, int value)
{
    return {frame, static_cast<uint8_t>(0xB0 | (channel & 0x0F)), Byte(controller, 0x7F), Byte(value, 0x7F)};
}

bool MidiOrderBefore(const TimedMidi& a, const TimedMidi& b) noexcept
{
    if (a.frame != b.frame)
        return a.frame < b.frame;
    // Two messages of the same kind answer false both ways, so the stable sort keeps their given
    // order.
    return !a.IsNoteOn() && b.IsNoteOn();
}

void SortMidi(std::vector<TimedMidi>& messages)
{
    std::stable_sort(messages.begin(), messages.end(), MidiOrderBefore);
}

bool ParseNote(const std::string& text, Note& note, std::string& error)
{
    std::vector<std::string_view> fields;
    std::string_view rest(text);
    while (true)
    {
        size_t comma = rest.find(',');
        // Without a further comma substr takes the rest, so a trailing comma yields an empty last
        // field that counts as a field.
        fields.push_back(rest.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    if (fields.size() != 4 && fields.size() != 5)
    {
        error = "note '" + text + "': expected key,velocity,start_seconds,length_seconds[,channel]";
        return false;
    }
    // Filling a local keeps the caller's note unchanged when a later field fails.
    Note parsed;
    if (!ParseInt(fields[0], 0, 127, parsed.key))
    {
        error = "note '" + text + "': key must be a whole number from 0 to 127";
        return false;
    }
    if (!ParseInt(fields[1], 1, 127, parsed.velocity))
    {
        error = "note '" + text + "': velocity must be a whole number from 1 to 127";
        return false;
    }
    if (!ParseSeconds(fields[2], 0.0, true, parsed.startSeconds))
    {
        error = "note '" + text + "': start_seconds must be a number of seconds, 0 or more";
        return false;
    }
    if (!ParseSeconds(fields[3], 0.0, false, parsed.lengthSeconds))
    {
        error = "note '" + text + "': length_seconds must be a number of seconds above 0";
        return false;
    }
    if (fields.size() == 5)
    {
        int channel = 0;
        if (!ParseInt(fields[4], 1, 16, channel))
        {
            error = "note '" + text + "': channel must be a whole number from 1 to 16";
            return false;
        }
        parsed.channel = channel - 1;
    }
    note = parsed;
    return true;
}

std::vector<Note> DefaultPhrase()
{
    std::vector<Note> notes;
    const int arpeggio[] = {60, 64, 67, 72};
    for (int i = 0; i < 4; ++i)
        notes.push_back({arpeggio[i], 100, 0.25 * i, 0.25, 0});
    for (int key : {60, 64, 67})
        notes.push_back({key, 90, 1.0, 1.0, 0});
    return notes;
}

std::vector<TimedMidi> NotesToMidi(std::span<const Note> notes, double sampleRate)
{
    std::vector<TimedMidi> messages;
    messages.reserve(notes.size() * 2);
    for (const Note& note : notes)
    {
        int64_t start = std::llround(note.startSeconds * sampleRate);
        // Rounding the summed end rather than the length lets adjoining notes meet: 0.25 s plus
        // 0.25 s at 44100 Hz gives 22050, the start frame of a note at 0.5 s.
        int64_t end = std::llround((note.startSeconds + note.lengthSeconds) * sampleRate);
        // At 44100 Hz a note of 0.00001 s rounds to no frames; its note-off would then sort before
        // its own note-on and leave the note sounding.
        if (end <= start)
            end = start + 1;
        messages.push_back(TimedMidi::NoteOn(start, note.channel, note.key, note.velocity));
        messages.push_back(TimedMidi::NoteOff(end, note.channel, note.key));
    }
    SortMidi(messages);
    return messages;
}

double NotesEndSeconds(std::span<const Note> notes)
{
    double end = 0.0;
    for (const Note& note : notes)
        end = std::max(end, note.startSeconds + note.lengthSeconds);
    return end;
}

} // namespace host
