#include "engine/patchfiles/PatchFileStream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

// The codec of one stream: both zlib states and the stream's own staging
// buffers. The decompressor's input stays in input between Read calls.
struct PatchFileStream::Codec
{
    z_stream deflater;
    z_stream inflater;
    uint8_t input[STAGING_BYTES];
    uint8_t output[STAGING_BYTES];
    bool deflaterStarted = false; // only for writing
};

// A body taken in one piece: the compressed rest of the medium and the text
// it inflates to. packed stays while the decompressor in pieces reads from it.
struct PatchFileStream::WholeBody
{
    std::unique_ptr<uint8_t[]> packed;
    size_t packedBytes = 0;
    std::unique_ptr<uint8_t[]> text;
    size_t textBytes = 0;
    size_t delivered = 0;
};

namespace
{
// zlib's defaults: level 6, a 15-bit window, memory level 8.
constexpr int WINDOW_BITS = 15;
constexpr int MEMORY_LEVEL = 8;
// Room for the text of a body taken whole, as a multiple of its compressed
// size: patch texts inflate to 7 to 11 times theirs, so one try nearly
// always suffices. Pages of the room the text leaves unused are never
// touched. A text that needs more is inflated again with four times the room,
// up to WHOLE_TEXT_BYTES.
constexpr size_t WHOLE_TEXT_RATIO = 16;
constexpr size_t WHOLE_TEXT_MIN_BYTES = 65536;

// Storage without the cost of clearing it; null when it cannot be had.
std::unique_ptr<uint8_t[]> Uncleared(size_t bytes)
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

// A libdeflate decompressor that frees itself.
struct Decompressor
{
    libdeflate_decompressor* state = libdeflate_alloc_decompressor();
    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    ~Decompressor()
    {
        if (state != nullptr)
            libdeflate_free_decompressor(state);
    }
};
} // namespace

PatchFileStream::PatchFileStream() = default;

PatchFileStream::~PatchFileStream()
{
    PatchFileStream::Close();
    EndCodec();
}

uint32_t PatchFileStream::Open(const Path& path, bool write, bool create, bool streaming, uint32_t typeCode)
{
    // An open stream keeps its codec: starting a new one would lose its body.
    if (IsOpen())
        return FILE_ALREADY_OPEN;
    if (streaming)
        return FILE_NOT_SUPPORTED;
    if (!InitCodec(write))
        return FILE_REFUSED;
    uint32_t result = FileStream::Open(path, write, create, false, typeCode);
    if (result != FILE_OK)
        EndCodec();
    return result;
}

void PatchFileStream::Close()
{
    if (IsOpen())
        FinishCodec();
    FileStream::Close();
}

bool PatchFileStream::InitCodec(bool write)
{
    EndCodec();
    bodyComplete = false;
    bytesAfterBody = 0;
    whole.reset();
    wholeState = WholeState::OFF;
    takeWhole = false;
    std::unique_ptr<Codec> fresh(new (std::nothrow) Codec);
    if (!fresh)
        return false;
    std::memset(&fresh->deflater, 0, sizeof(z_stream));
    std::memset(&fresh->inflater, 0, sizeof(z_stream));
    fresh->inflater.next_in = fresh->input;
    fresh->inflater.avail_in = 0;
    // Only a writing stream compresses: a reading one spares the
    // compressor's quarter megabyte and its clearing.
    if (write && deflateInit2(&fresh->deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, WINDOW_BITS, MEMORY_LEVEL,
                              Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    fresh->deflaterStarted = write;
    if (inflateInit2(&fresh->inflater, WINDOW_BITS) != Z_OK)
    {
        if (fresh->deflaterStarted)
            deflateEnd(&fresh->deflater);
        return false;
    }
    codec = std::move(fresh);
    writeMode = write;
    pendingOutput = false;
    bodyFinished = false;
    mediumFailed = false;
    return true;
}

void PatchFileStream::EndCodec()
{
    if (!codec)
        return;
    if (codec->deflaterStarted)
        deflateEnd(&codec->deflater);
    inflateEnd(&codec->inflater);
    codec.reset();
    pendingOutput = false;
    whole.reset();
    wholeState = WholeState::OFF;
}

void PatchFileStream::FinishCodec()
{
    if (pendingOutput)
        FinishBody();
    EndCodec();
}

bool PatchFileStream::Emit(const uint8_t* bytes, uint32_t count)
{
    if (count == 0)
        return true;
    if (WriteMedium(bytes, count) == count)
        return true;
    mediumFailed = true;
    return false;
}

void PatchFileStream::FinishBody()
{
    pendingOutput = false;
    bodyFinished = true;
    if (!codec || mediumFailed)
        return;
    z_stream& d = codec->deflater;
    d.next_in = nullptr;
    d.avail_in = 0;
    for (;;)
    {
        d.next_out = codec->output;
        d.avail_out = STAGING_BYTES;
        int answer = deflate(&d, Z_FINISH);
        if (!Emit(codec->output, STAGING_BYTES - d.avail_out))
            return;
        if (answer != Z_OK)
            return; // Z_STREAM_END: complete; anything else stops
    }
}

uint32_t PatchFileStream::Read(void* buffer, uint32_t count)
{
    if (!IsOpen() || !codec || buffer == nullptr || count == 0)
        return 0;
    if (wholeState == WholeState::ARMED)
        InflateBodyWhole();
    if (wholeState == WholeState::SERVING)
        return ReadWholeText(buffer, count);
    z_stream& i = codec->inflater;
    i.next_out = static_cast<Bytef*>(buffer);
    i.avail_out = count;
    for (;;)
    {
        if (i.avail_in == 0)
        {
            i.next_in = codec->input;
            i.avail_in = ReadMedium(codec->input, STAGING_BYTES);
        }
        int answer = inflate(&i, Z_NO_FLUSH);
        if (answer == Z_STREAM_END)
        {
            bodyComplete = true;
            bytesAfterBody = i.avail_in;
        }
        if (answer != Z_OK || i.avail_out == 0)
            break;
    }
    uint32_t delivered = count - i.avail_out;
    i.next_out = nullptr;
    i.avail_out = 0;
    return delivered;
}

uint32_t PatchFileStream::Write(const void* buffer, uint32_t count)
{
    if (!IsOpen() || !codec || !writeMode || buffer == nullptr || count == 0 || bodyFinished || mediumFailed)
        return 0;
    pendingOutput = true;
    z_stream& d = codec->deflater;
    d.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    d.avail_in = count;
    bool stored = true;
    for (;;)
    {
        d.next_out = codec->output;
        d.avail_out = STAGING_BYTES;
        int answer = deflate(&d, Z_NO_FLUSH);
        if (!Emit(codec->output, STAGING_BYTES - d.avail_out))
        {
            stored = false;
            break;
        }
        if (answer != Z_OK || d.avail_out != 0)
            break;
    }
    uint32_t consumed = count - d.avail_in;
    // The caller's buffer is not kept beyond the call.
    d.next_in = nullptr;
    d.avail_in = 0;
    return stored ? consumed : 0;
}

uint32_t PatchFileStream::ReadRaw(void* buffer, uint32_t count)
{
    if (!IsOpen())
        return 0;
    return ReadMedium(buffer, count);
}

uint32_t PatchFileStream::WriteRaw(const void* buffer, uint32_t count)
{
    if (!IsOpen())
        return 0;
    if (pendingOutput)
        FinishBody();
    return WriteMedium(buffer, count);
}

uint32_t PatchFileStream::CountLines(uint32_t startOffset, uint32_t unused)
{
    if (!IsOpen() || !codec)
        return 0;
    // The decompressor starts afresh at the offset and again at the restored
    // position; the compressor is left alone, so a body being written goes
    // on as one stream. The count itself reads through the inflating Read.
    RestartInflater();
    uint32_t lines = FileStream::CountLines(startOffset, unused);
    RestartInflater();
    return lines;
}

void PatchFileStream::SkipBodyCheck()
{
    // inflateReset (RestartInflater) keeps the setting; a new codec drops it.
#if ZLIB_VERNUM >= 0x1290
    if (codec)
        inflateValidate(&codec->inflater, 0);
#endif
}

void PatchFileStream::TakeBodyWhole()
{
    takeWhole = true;
    if (codec && !writeMode && codec->inflater.total_in == 0 && codec->inflater.avail_in == 0)
        wholeState = WholeState::ARMED;
}

void PatchFileStream::InflateBodyWhole()
{
    wholeState = WholeState::OFF;
    const uint32_t size = GetSize();
    const uint32_t at = Tell();
    if (at > size || size - at > WHOLE_PACKED_BYTES)
        return;
    std::unique_ptr<WholeBody> body(new (std::nothrow) WholeBody);
    if (!body)
        return;
    // The medium's size only bounds the read: whatever it delivers is the
    // body's input, as it is for the reads in pieces.
    const uint32_t room = size - at;
    body->packed = Uncleared(std::max<uint32_t>(room, 1));
    if (!body->packed)
        return;
    while (body->packedBytes < room)
    {
        const uint32_t got = ReadMedium(body->packed.get() + body->packedBytes,
                                        static_cast<uint32_t>(room - body->packedBytes));
        if (got == 0)
            break;
        body->packedBytes += got;
    }
    Decompressor decompressor;
    size_t textRoom =
        std::min(std::max(body->packedBytes * WHOLE_TEXT_RATIO, WHOLE_TEXT_MIN_BYTES), WHOLE_TEXT_BYTES);
    libdeflate_result answer = LIBDEFLATE_BAD_DATA;
    size_t packedUsed = 0;
    while (decompressor.state != nullptr)
    {
        body->text = Uncleared(textRoom);
        if (!body->text)
            break;
        answer = libdeflate_zlib_decompress_ex(decompressor.state, body->packed.get(), body->packedBytes,
                                               body->text.get(), textRoom, &packedUsed, &body->textBytes);
        if (answer != LIBDEFLATE_INSUFFICIENT_SPACE || textRoom == WHOLE_TEXT_BYTES)
            break;
        body->text.reset();
        textRoom = std::min(textRoom * 4, WHOLE_TEXT_BYTES);
    }
    if (answer == LIBDEFLATE_SUCCESS && body->text)
    {
        // The compressed bytes are done with; the end mark and what lies
        // behind it are known now.
        body->packed.reset();
        bytesAfterBody = static_cast<uint32_t>(body->packedBytes - packedUsed);
        wholeState = WholeState::SERVING;
    }
    else
    {
        // Inflating in pieces from the bytes read decides what the body
        // reads as, exactly as it would from the medium.
        body->text.reset();
        codec->inflater.next_in = body->packed.get();
        codec->inflater.avail_in = static_cast<uInt>(body->packedBytes);
    }
    whole = std::move(body);
}

uint8_t* PatchFileStream::TakeWholeText(size_t& count)
{
    count = 0;
    if (!IsOpen() || !codec || wholeState != WholeState::ARMED)
        return nullptr;
    InflateBodyWhole();
    if (wholeState != WholeState::SERVING)
        return nullptr;
    WholeBody& body = *whole;
    body.delivered = body.textBytes;
    bodyComplete = true;
    count = body.textBytes;
    return body.text.get();
}

uint32_t PatchFileStream::ReadWholeText(void* buffer, uint32_t count)
{
    WholeBody& body = *whole;
    const size_t piece = std::min<size_t>(count, body.textBytes - body.delivered);
    if (piece > 0)
        std::memcpy(buffer, body.text.get() + body.delivered, piece);
    body.delivered += piece;
    if (body.delivered == body.textBytes)
        bodyComplete = true;
    return static_cast<uint32_t>(piece);
}

void PatchFileStream::RestartInflater()
{
    inflateReset(&codec->inflater);
    codec->inflater.next_in = codec->input;
    codec->inflater.avail_in = 0;
    whole.reset();
    wholeState = takeWhole && !writeMode ? WholeState::ARMED : WholeState::OFF;
}

uint32_t PatchFileStream::ReadMedium(void* buffer, uint32_t count)
{
    return FileStream::Read(buffer, count);
}

uint32_t PatchFileStream::WriteMedium(const void* buffer, uint32_t count)
{
    return FileStream::Write(buffer, count);
}
