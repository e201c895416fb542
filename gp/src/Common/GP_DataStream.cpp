#include "gp/src/Common/GP_DataStream.h"

#include <algorithm>
#include <cstring>

namespace
{
// Largest piece ReadString asks for at once from a stream that cannot tell
// how much it has left, so a damaged length costs no more memory than the
// bytes that really arrive.
constexpr uint32_t STRING_PIECE = 65536;
} // namespace

void GP_DataStream::WriteValue(const void* value, uint32_t size)
{
    unsigned char bytes[8];
    std::memcpy(bytes, value, size);
    if (byteOrder != 1)
        std::reverse(bytes, bytes + size);
    stream->Write(bytes, size);
}

void GP_DataStream::ReadValue(void* value, uint32_t size)
{
    unsigned char bytes[8] = {};
    stream->Read(bytes, size);
    if (byteOrder != 1)
        std::reverse(bytes, bytes + size);
    std::memcpy(value, bytes, size);
}

void GP_DataStream::WriteByte(uint8_t value)
{
    stream->Write(&value, 1);
}

void GP_DataStream::WriteBool(bool value)
{
    WriteByte(value ? 1 : 0);
}

void GP_DataStream::WriteInt16(uint16_t value)
{
    WriteValue(&value, 2);
}

void GP_DataStream::WriteInt32(uint32_t value)
{
    WriteValue(&value, 4);
}

void GP_DataStream::WriteFloat(float value)
{
    WriteValue(&value, 4);
}

void GP_DataStream::WriteDouble(double value)
{
    WriteValue(&value, 8);
}

void GP_DataStream::WriteString(const char* text)
{
    WriteString(text != nullptr ? std::string_view(text) : std::string_view());
}

void GP_DataStream::WriteString(std::string_view text)
{
    WriteInt32(static_cast<uint32_t>(text.size()));
    if (!text.empty())
        stream->Write(text.data(), static_cast<uint32_t>(text.size()));
}

uint32_t GP_DataStream::WriteBytes(const void* buffer, uint32_t count)
{
    return stream->Write(buffer, count);
}

int32_t GP_DataStream::ReadInt8()
{
    uint8_t byte = 0;
    stream->Read(&byte, 1);
    return static_cast<int8_t>(byte);
}

uint8_t GP_DataStream::ReadBool()
{
    uint8_t byte = 0;
    stream->Read(&byte, 1);
    return byte;
}

uint16_t GP_DataStream::ReadInt16()
{
    uint16_t value = 0;
    ReadValue(&value, 2);
    return value;
}

uint32_t GP_DataStream::ReadUInt32()
{
    uint32_t value = 0;
    ReadValue(&value, 4);
    return value;
}

int32_t GP_DataStream::ReadInt32()
{
    return static_cast<int32_t>(ReadUInt32());
}

float GP_DataStream::ReadFloat()
{
    float value = 0.0f;
    ReadValue(&value, 4);
    return value;
}

double GP_DataStream::ReadDouble()
{
    double value = 0.0;
    ReadValue(&value, 8);
    return value;
}

std::string GP_DataStream::ReadString()
{
    uint32_t length = ReadUInt32();
    std::string text;
    if (length == 0)
        return text;
    int64_t remaining = stream->Remaining();
    if (remaining >= 0 && length > remaining)
    {
        // The stored length cannot be right: the stream does not hold it.
        stream->SetFailed();
        return text;
    }
    if (remaining >= 0)
    {
        text.resize(length);
        stream->Read(text.data(), length);
        return text;
    }
    // Unknown length left: grow with what arrives. A stream that runs dry
    // before the stored length is reached held a damaged length: refused as
    // above, without growing to it.
    uint32_t done = 0;
    while (done < length)
    {
        uint32_t piece = std::min(length - done, STRING_PIECE);
        text.resize(done + piece);
        uint32_t got = stream->Read(text.data() + done, piece);
        done += got;
        if (got < piece)
        {
            stream->SetFailed();
            return std::string();
        }
    }
    return text;
}

std::unique_ptr<char[]> GP_DataStream::ReadShortString()
{
    uint8_t length = 0;
    stream->Read(&length, 1);
    std::unique_ptr<char[]> text(new char[length + 1u]());
    if (length > 0)
        stream->Read(text.get(), length);
    text[length] = '\0';
    return text;
}

uint32_t GP_DataStream::ReadBytes(void* buffer, uint32_t count)
{
    return stream->Read(buffer, count);
}
