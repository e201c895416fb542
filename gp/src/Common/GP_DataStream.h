#pragma once

// Typed values over a GP_Stream in a chosen byte order: the encoding of the
// program's binary formats (GUI resources, state chunks, MIDI and WAV files).
//
// Byte order 1 is the platform's own (little-endian); any other value
// reverses every 2-, 4- and 8-byte value as a whole. Encodings: byte, int8
// and bool 1 byte (bool 1 or 0); int16 2; int32, uint32 and float 4; double 8;
// string: int32 length n, then n bytes without terminator; short string: one
// length byte, then the bytes.
//
// The data stream reports no errors: a short transfer leaves the stream
// failed (GP_Stream::FAILED) and later transfers move nothing. A value read
// short counts its missing bytes as 0. A string whose stored length exceeds
// what the stream has left reads as empty and fails the stream instead of
// allocating the claimed length.

#include "gp/src/Common/GP_Stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class GP_DataStream
{
public:
    // Over a stream that the data stream does not own.
    explicit GP_DataStream(GP_Stream* stream) : stream(stream) {}
    virtual ~GP_DataStream() = default;
    GP_DataStream(const GP_DataStream&) = delete;
    GP_DataStream& operator=(const GP_DataStream&) = delete;

    void SetByteOrder(int32_t order) { byteOrder = order; }
    int32_t GetByteOrder() const { return byteOrder; }
    GP_Stream* GetStream() const { return stream; }

    void WriteByte(uint8_t value);
    void WriteBool(bool value);
    void WriteInt16(uint16_t value);
    void WriteInt32(uint32_t value);
    void WriteFloat(float value);
    void WriteDouble(double value);
    // Null text counts as empty.
    void WriteString(const char* text);
    void WriteString(std::string_view text);
    // The count the stream accepted.
    uint32_t WriteBytes(const void* buffer, uint32_t count);

    // The byte, sign-extended.
    int32_t ReadInt8();
    // The stored byte unchanged (any non-zero value is true).
    uint8_t ReadBool();
    uint16_t ReadInt16();
    uint32_t ReadUInt32();
    int32_t ReadInt32();
    float ReadFloat();
    double ReadDouble();
    // A string of exactly the stored length (NUL bytes included).
    std::string ReadString();
    // A NUL-terminated array of the stored length + 1 bytes.
    std::unique_ptr<char[]> ReadShortString();
    // The count the stream delivered.
    uint32_t ReadBytes(void* buffer, uint32_t count);

private:
    void WriteValue(const void* value, uint32_t size);
    void ReadValue(void* value, uint32_t size);

    GP_Stream* stream;
    int32_t byteOrder = 1;
};
