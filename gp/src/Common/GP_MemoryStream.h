#pragma once

#include "gp/src/Common/GP_Stream.h"

// A stream over a memory buffer that it either borrows or owns. An owned
// buffer with a growth step grows to the next multiple of the step when a
// write passes its end; a borrowed one, or one without a step, cuts the write
// at its end and fails. After writing, Tell is the length of the data; the
// size is that of the allocation.
class GP_MemoryStream : public GP_Stream
{
public:
    GP_MemoryStream() = default;
    ~GP_MemoryStream() override { Close(); }
    GP_MemoryStream(const GP_MemoryStream&) = delete;
    GP_MemoryStream& operator=(const GP_MemoryStream&) = delete;

    // Borrows size bytes at buffer; true.
    bool OpenBuffer(int32_t mode, void* buffer, uint32_t size);
    // Owns a buffer of initialSize bytes (the step when initialSize is 0);
    // false when it cannot be allocated.
    bool OpenOwned(int32_t mode, uint32_t initialSize, uint32_t growthStep);
    void Close();
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    int32_t Tell() override;
    // A target outside 0 to size fails and keeps the position. A closed
    // stream ignores seeks.
    void Seek(int32_t offset, int32_t origin) override;
    int64_t Remaining() override;

    const unsigned char* GetBuffer() const { return buffer; }
    uint32_t GetSize() const { return size; }

private:
    bool ownsBuffer = false;
    unsigned char* buffer = nullptr;
    uint32_t size = 0;
    uint32_t growthStep = 0;
    uint32_t position = 0;
};
