#pragma once

// The Standard MIDI File reader. It reads format 0, 1 and 2 files into the
// parts and events of a track: one part per track chunk, every channel message
// and every tempo change as an event, with times converted to MIDI clocks (24
// per quarter note). It sets the track's length and reports the file's first
// tempo.
//
// Accepted: a header chunk "MThd" of length 6 with format 0 to 2, a track
// count and a division, followed by exactly that many "MTrk" chunks, each
// running to an end-of-track meta event. Channel messages may use running
// status; the General MIDI System On sysex becomes the message
// MakeGeneralMidiSystemOn makes (SeqMessage.h); other sysex (0xF0 to 0xF7)
// and meta events other than tempo and end of track are skipped; data bytes are kept as they are. A division with the top
// bit set counts SMPTE frames: its times are converted at 120 beats per
// minute, which the reader reports as the first tempo, and the file's tempo
// events are skipped because they do not change its timing.
//
// Refused: a wrong header id, length or format; a division of 0; any other
// chunk where a track chunk is due; a chunk longer than the rest of the file;
// a variable-length quantity of more than 4 bytes; a data byte without
// running status; a status byte 0xF8 to 0xFE; any read past the end of its
// chunk or of the file; fewer track chunks than announced.
//
// The caller clears the track before reading and again after a failure:
// what the reader added before it failed stays in the track. Control thread.

#include <cstdint>
#include <string>

class GP_DataStream;
class GP_Path;
class SeqTrack;

// Where and why a read failed.
struct SeqMidiFileError
{
    std::string file;   // the file's path text; empty for a stream
    int64_t offset = 0; // byte position in the file, −1 when unknown
    std::string message;
};

// Opens the file, reads it into the track and closes it. firstTempo receives
// the first tempo in beats per minute, 0.0 when the file has none. True when
// the file was read; on failure the optional error says where and why.
bool ReadMidiFile(const GP_Path& path, SeqTrack& track, float& firstTempo, SeqMidiFileError* error = nullptr);

// The same over an open stream, from its current position. Sets the stream's
// byte order to big-endian.
bool ReadMidiFileChunks(GP_DataStream& stream, SeqTrack& track, float& firstTempo,
                        SeqMidiFileError* error = nullptr);

// The length of a channel message with this status, status byte included: 3
// for note off, note on, key pressure, controller and pitch bend, 2 for
// program change and channel pressure. False for any other status.
bool MidiStatusLength(uint8_t status, int32_t& length);
