// Standard MIDI Files come from anywhere. Reads any bytes as one and checks
// that a file that reads yields events in time order with finite times, and
// that every event node goes back to the pool when the track is cleared.
#include "gp/src/Common/GP_MemoryDataStream.h"
#include "seq/src/SeqEventPool.h"
#include "seq/src/SeqMidiFileReader.h"
#include "seq/src/SeqTrack.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const int64_t before = SeqEventPoolLiveNodes();
    std::vector<uint8_t> bytes(data, data + size);
    GP_MemoryDataStream stream;
    stream.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size()));
    {
        SeqTrack track;
        float firstTempo = 0.0f;
        SeqMidiFileError error;
        const bool read = ReadMidiFileChunks(stream, track, firstTempo, &error);
        if (read)
        {
            Require(std::isfinite(track.GetLength()) && track.GetLength() >= 0.0);
            Require(std::isfinite(firstTempo) && firstTempo >= 0.0f);
            for (int32_t p = 0; p < track.PartCount(); ++p)
            {
                double last = 0.0;
                for (SeqEventNode* n = track.GetPart(p)->List().Head(); n != nullptr; n = n->next)
                {
                    Require(std::isfinite(n->time) && n->time >= last);
                    Require(n->time <= track.GetLength());
                    if (n->message.kind == SeqMessageKind::TEMPO)
                        Require(std::isfinite(n->message.tempo) && n->message.tempo > 0.0f);
                    last = n->time;
                }
            }
        }
        else
        {
            Require(!error.message.empty());
        }
        track.Clear();
        Require(SeqEventPoolLiveNodes() == before);
    }
    return 0;
}
