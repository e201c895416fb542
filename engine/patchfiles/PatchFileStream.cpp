#include "engine/patchfiles/PatchFileStream.h"

#include <zlib.h>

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
};

namespace
{
// zlib's defaults: level 6, a 15-bit window, memory level 8.
constexpr int WINDOW_BITS = 15;
constexpr int MEMORY_LEVEL = 8;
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
    std::unique_ptr<Codec> fresh(new (std::nothrow) Codec);
    if (!fresh)
        return false;
    std::memset(&fresh->deflater, 0, sizeof(z_stream));
    std::memset(&fresh->inflater, 0, sizeof(z_stream));
    fresh->inflater.next_in = fresh->input;
    fresh->inflater.avail_in = 0;
    if (deflateInit2(&fresh->deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, WINDOW_BITS, MEMORY_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    if (inflateInit2(&fresh->inflater, WINDOW_BITS) != Z_OK)
    {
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
    deflateEnd(&codec->deflater);
    inflateEnd(&codec->inflater);
    codec.reset();
    pendingOutput = false;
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

void PatchFileStream::RestartInflater()
{
    inflateReset(&codec->inflater);
    codec->inflater.next_in = codec->input;
    codec->inflater.avail_in = 0;
}

uint32_t PatchFileStream::ReadMedium(void* buffer, uint32_t count)
{
    return FileStream::Read(buffer, count);
}

uint32_t PatchFileStream::WriteMedium(const void* buffer, uint32_t count)
{
    return FileStream::Write(buffer, count);
}
