#include "seq/src/SeqMidiFileReader.h"

#include "gp/src/Common/GP_FileDataStream.h"
#include "seq/src/SeqEventPool.h"
#include "seq/src/SeqMessage.h"
#include "seq/src/SeqTrack.h"

#include <algorithm>
#include <new>

namespace
{
constexpr uint32_t ID_HEADER = 0x4D546864; // "MThd"
constexpr uint32_t ID_TRACK = 0x4D54726B;  // "MTrk"
constexpr int32_t BIG_ENDIAN_ORDER = 2;
constexpr uint32_t MAX_VLQ_BYTES = 4;
constexpr uint8_t META_END_OF_TRACK = 0x2F;
constexpr uint8_t META_TEMPO = 0x51;
// SMPTE-timed files are laid out at this tempo: 24 clocks a beat, 2 beats a
// second.
constexpr float SMPTE_TEMPO = 120.0f;
constexpr double SMPTE_CLOCKS_PER_SECOND = 48.0;

// Ticks to MIDI clocks: clocks = ticks × numerator / denominator.
struct Timebase
{
    double numerator = 24.0;
    double denominator = 1.0;
    bool smpte = false;

    double Clocks(uint64_t ticks) const { return static_cast<double>(ticks) * numerator / denominator; }
};

// Returns a node to the pool unless it was handed on.
class PendingNode
{
public:
    PendingNode() = default;
    ~PendingNode() { FreeSeqEvent(node); }
    PendingNode(const PendingNode&) = delete;
    PendingNode& operator=(const PendingNode&) = delete;

    void Take() { node = AllocSeqEvent(); }
    SeqEventNode* Get() const { return node; }
    void Release() { node = nullptr; }

private:
    SeqEventNode* node = nullptr;
};

class Reader
{
public:
    Reader(GP_DataStream& data, SeqMidiFileError* error) : data(data), stream(data.GetStream()), error(error)
    {
    }

    bool ReadChunks(SeqTrack& track, float& firstTempo);

private:
    bool Fail(const char* message);
    bool Ok() const
    {
        return stream != nullptr && stream->GetState() != GP_Stream::CLOSED &&
               stream->GetState() != GP_Stream::FAILED;
    }

    bool ReadByte(uint8_t& value);
    bool Skip(uint32_t count);
    bool ReadHeader(uint16_t& format, uint16_t& trackCount, uint16_t& division);
    bool ReadChunkHeader(uint32_t& id, uint32_t& length);
    bool ReadTrack(SeqTrack& track, const Timebase& timebase, double& endTime, float& chunkTempo);
    bool ReadVariableLength(uint32_t& value, uint32_t& bytes);
    bool ReadChannelMessage(SeqMessage& message, uint8_t first, uint8_t& runningStatus, uint32_t& bytes);
    bool ReadMetaEvent(uint32_t budget, bool& endOfTrack, uint32_t& bytes, float& tempo);
    bool SkipSysex(uint32_t budget, uint32_t& bytes, bool& systemOn);

    GP_DataStream& data;
    GP_Stream* stream;
    SeqMidiFileError* error;
};

bool Reader::Fail(const char* message)
{
    if (error != nullptr)
    {
        error->offset = stream != nullptr ? stream->Tell() : -1;
        error->message = message;
    }
    return false;
}

bool Reader::ReadByte(uint8_t& value)
{
    value = 0;
    if (!Ok())
        return false;
    return data.ReadBytes(&value, 1) == 1 && Ok();
}

bool Reader::Skip(uint32_t count)
{
    if (count == 0)
        return Ok();
    // Every count here was checked against the bytes its chunk has left, and
    // the chunk against the bytes the file has left.
    stream->Seek(static_cast<int32_t>(count), GP_Stream::FROM_CURRENT);
    return Ok();
}

bool Reader::ReadChunkHeader(uint32_t& id, uint32_t& length)
{
    id = data.ReadUInt32();
    length = data.ReadUInt32();
    return Ok();
}

bool Reader::ReadHeader(uint16_t& format, uint16_t& trackCount, uint16_t& division)
{
    uint32_t id = 0;
    uint32_t length = 0;
    if (!ReadChunkHeader(id, length))
        return Fail("the file is too short for a MIDI file header");
    if (id != ID_HEADER)
        return Fail("not a Standard MIDI File: the header chunk \"MThd\" is missing");
    if (length != 6)
        return Fail("the header chunk's length is not 6");
    format = data.ReadInt16();
    trackCount = data.ReadInt16();
    division = data.ReadInt16();
    if (!Ok())
        return Fail("the header chunk is cut short");
    if (format > 2)
        return Fail("the file format is not 0, 1 or 2");
    if (division == 0)
        return Fail("the header's time division is 0");
    return true;
}

bool Reader::ReadVariableLength(uint32_t& value, uint32_t& bytes)
{
    value = 0;
    bytes = 0;
    uint8_t byte = 0;
    do
    {
        if (!ReadByte(byte))
            return Fail("a variable-length number runs past the end of the file");
        ++bytes;
        value = (value << 7) | (byte & 0x7F);
    } while ((byte & 0x80) != 0 && bytes < MAX_VLQ_BYTES);
    if ((byte & 0x80) != 0)
        return Fail("a variable-length number is longer than 4 bytes");
    return true;
}

bool Reader::ReadChannelMessage(SeqMessage& message, uint8_t first, uint8_t& runningStatus, uint32_t& bytes)
{
    bytes = 0;
    message.kind = SeqMessageKind::MIDI;
    int32_t length = 0;
    if (MidiStatusLength(first, length))
    {
        runningStatus = first;
        message.status = first;
        if (!ReadByte(message.data1))
            return Fail("a channel message runs past the end of the file");
        bytes = 1;
    }
    else if (runningStatus != 0 && MidiStatusLength(runningStatus, length))
    {
        message.status = runningStatus;
        message.data1 = first;
    }
    else
    {
        return Fail("a data byte without a running status");
    }
    if (length == 3)
    {
        if (!ReadByte(message.data2))
            return Fail("a channel message runs past the end of the file");
        ++bytes;
    }
    return true;
}

bool Reader::ReadMetaEvent(uint32_t budget, bool& endOfTrack, uint32_t& bytes, float& tempo)
{
    endOfTrack = false;
    tempo = 0.0f;
    uint8_t type = 0;
    if (budget < 1 || !ReadByte(type))
        return Fail("a meta event runs past the end of its chunk");
    uint32_t count = 0;
    uint32_t countBytes = 0;
    if (!ReadVariableLength(count, countBytes))
        return false;
    const uint64_t total = 1 + static_cast<uint64_t>(countBytes) + count;
    if (total > budget)
        return Fail("a meta event runs past the end of its chunk");
    bytes = static_cast<uint32_t>(total);
    if (type == META_END_OF_TRACK)
    {
        endOfTrack = true;
        return Ok();
    }
    if (type == META_TEMPO && count >= 3)
    {
        uint8_t b[3] = {};
        if (data.ReadBytes(b, 3) != 3 || !Ok())
            return Fail("a tempo event runs past the end of the file");
        const uint32_t microseconds =
            (static_cast<uint32_t>(b[0]) << 16) | (static_cast<uint32_t>(b[1]) << 8) | b[2];
        // A tempo of 0 microseconds per beat has no meaning: no tempo.
        if (microseconds != 0)
            tempo = static_cast<float>(60000000.0 / microseconds);
        return Skip(count - 3) || Fail("a meta event runs past the end of the file");
    }
    return Skip(count) || Fail("a meta event runs past the end of the file");
}

bool Reader::SkipSysex(uint32_t budget, uint32_t& bytes, bool& systemOn)
{
    systemOn = false;
    uint32_t count = 0;
    uint32_t countBytes = 0;
    if (!ReadVariableLength(count, countBytes))
        return false;
    const uint64_t total = static_cast<uint64_t>(countBytes) + count;
    if (total > budget)
        return Fail("a sysex event runs past the end of its chunk");
    bytes = static_cast<uint32_t>(total);
    // The one sysex the player answers is five bytes after the F0.
    constexpr uint32_t SYSTEM_ON_BODY = 5;
    if (count != SYSTEM_ON_BODY)
        return Skip(count) || Fail("a sysex event runs past the end of the file");
    uint8_t message[SYSTEM_ON_BODY + 1] = {0xF0};
    for (uint32_t i = 1; i <= SYSTEM_ON_BODY; ++i)
        if (!ReadByte(message[i]))
            return Fail("a sysex event runs past the end of the file");
    systemOn = IsGeneralMidiSystemOn(message, SYSTEM_ON_BODY + 1);
    return true;
}

bool Reader::ReadTrack(SeqTrack& track, const Timebase& timebase, double& endTime, float& chunkTempo)
{
    uint32_t id = 0;
    uint32_t length = 0;
    if (!ReadChunkHeader(id, length))
        return Fail("a track chunk announced by the header is missing");
    if (id != ID_TRACK)
        return Fail("expected a track chunk \"MTrk\"");
    const int64_t left = stream->Remaining();
    if (left >= 0 && static_cast<int64_t>(length) > left)
        return Fail("a track chunk is longer than the rest of the file");

    const int32_t part = track.CurrentPart();
    uint32_t remaining = length;
    uint64_t ticks = 0;
    double time = 0.0;
    uint8_t runningStatus = 0;
    for (;;)
    {
        if (remaining == 0)
            return Fail("the track chunk ends without an end-of-track event");
        uint32_t delta = 0;
        uint32_t bytes = 0;
        if (!ReadVariableLength(delta, bytes))
            return false;
        if (bytes > remaining)
            return Fail("an event runs past the end of its chunk");
        remaining -= bytes;
        uint8_t first = 0;
        if (remaining < 1)
            return Fail("the track chunk ends without an end-of-track event");
        if (!ReadByte(first))
            return Fail("an event runs past the end of the file");
        remaining -= 1;

        PendingNode node;
        if (first >= 0xF0 && first <= 0xF7)
        {
            runningStatus = 0;
            bool systemOn = false;
            if (!SkipSysex(remaining, bytes, systemOn))
                return false;
            remaining -= bytes;
            // A continuation (F7) is never the start of the message.
            if (systemOn && first == 0xF0)
            {
                node.Take();
                node.Get()->message = MakeGeneralMidiSystemOn();
            }
        }
        else if (first >= 0xF8 && first <= 0xFE)
        {
            return Fail("a system real-time status byte in a track chunk");
        }
        else if (first == 0xFF)
        {
            runningStatus = 0;
            bool endOfTrack = false;
            float tempo = 0.0f;
            if (!ReadMetaEvent(remaining, endOfTrack, bytes, tempo))
                return false;
            remaining -= bytes;
            if (endOfTrack)
            {
                endTime = time;
                return Ok() || Fail("the end-of-track event runs past the end of the file");
            }
            // SMPTE time does not depend on tempo: such files' tempo events
            // are left out.
            if (tempo != 0.0f && !timebase.smpte)
            {
                node.Take();
                node.Get()->message.kind = SeqMessageKind::TEMPO;
                node.Get()->message.tempo = tempo;
                if (chunkTempo == 0.0f)
                    chunkTempo = tempo;
            }
        }
        else
        {
            node.Take();
            if (!ReadChannelMessage(node.Get()->message, first, runningStatus, bytes))
                return false;
            if (bytes > remaining)
                return Fail("a channel message runs past the end of its chunk");
            remaining -= bytes;
        }

        // Ticks are summed as integers so that long files keep exact times.
        ticks += delta;
        time = timebase.Clocks(ticks);
        if (node.Get() != nullptr)
        {
            SeqEventNode* event = node.Get();
            event->SetTime(time);
            event->portId = 0.0f;
            event->message.port = 0;
            if (!track.AppendEvent(part, event))
                return Fail("the track has no part to read into");
            node.Release();
        }
    }
}

bool Reader::ReadChunks(SeqTrack& track, float& firstTempo)
{
    firstTempo = 0.0f;
    data.SetByteOrder(BIG_ENDIAN_ORDER);
    if (stream == nullptr || stream->GetState() != GP_Stream::OPEN ||
        (stream->GetMode() & GP_Stream::READ) == 0)
        return Fail("the stream is not open for reading");

    uint16_t format = 0;
    uint16_t trackCount = 0;
    uint16_t division = 0;
    if (!ReadHeader(format, trackCount, division))
        return false;

    Timebase timebase;
    if ((division & 0x8000) != 0)
    {
        // SMPTE: frames per second as a negative byte, then ticks per frame.
        const int32_t frames = -static_cast<int32_t>(static_cast<int8_t>(division >> 8));
        const int32_t ticksPerFrame = division & 0xFF;
        if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || ticksPerFrame == 0)
            return Fail("the header's SMPTE time division is not valid");
        const double framesPerSecond = frames == 29 ? 30000.0 / 1001.0 : frames;
        timebase = {SMPTE_CLOCKS_PER_SECOND, framesPerSecond * ticksPerFrame, true};
    }
    else
    {
        timebase = {24.0, static_cast<double>(division), false};
    }

    track.SetLength(0.0);
    for (uint32_t i = 0; i < trackCount; ++i)
    {
        track.AddPart();
        if (track.GetPart(-1) == nullptr)
            return Fail("the track has no part to read into");
        double endTime = 0.0;
        float chunkTempo = 0.0f;
        if (!ReadTrack(track, timebase, endTime, chunkTempo))
            return false;
        if (firstTempo == 0.0f && chunkTempo != 0.0f)
            firstTempo = chunkTempo;
        track.SetLength(std::max(track.GetLength(), endTime));
    }
    if (timebase.smpte)
        firstTempo = SMPTE_TEMPO;
    return true;
}
} // namespace

bool MidiStatusLength(uint8_t status, int32_t& length)
{
    switch (status & 0xF0)
    {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
        length = 3;
        return true;
    case 0xC0:
    case 0xD0:
        length = 2;
        return true;
    default:
        length = 0;
        return false;
    }
}

bool ReadMidiFileChunks(GP_DataStream& stream, SeqTrack& track, float& firstTempo, SeqMidiFileError* error)
{
    Reader reader(stream, error);
    try
    {
        return reader.ReadChunks(track, firstTempo);
    }
    catch (const std::bad_alloc&)
    {
        if (error != nullptr)
        {
            error->offset = stream.GetStream() != nullptr ? stream.GetStream()->Tell() : -1;
            error->message = "out of memory";
        }
        return false;
    }
}

bool ReadMidiFile(const GP_Path& path, SeqTrack& track, float& firstTempo, SeqMidiFileError* error)
{
    firstTempo = 0.0f;
    if (error != nullptr)
        error->file = path.GetText();
    GP_FileDataStream file;
    if (!file.Open(path, GP_Stream::READ))
    {
        if (error != nullptr)
        {
            error->offset = -1;
            error->message = "the file cannot be opened";
        }
        return false;
    }
    const bool read = ReadMidiFileChunks(file, track, firstTempo, error);
    file.Close();
    return read;
}
