#pragma once

// The framework's byte streams: read, write, tell and seek over bytes, with
// a state word instead of exceptions. Implementations: GP_FileStream (a file),
// GP_MemoryStream (a borrowed or owned, growing buffer), GP_ResourceStream (a
// resource of a module). GP_DataStream reads and writes typed values on any
// of them. A stream is used by one thread at a time.

#include <cstdint>

class GP_Stream
{
public:
    // States.
    static constexpr int32_t CLOSED = 0;
    static constexpr int32_t OPEN = 1;
    static constexpr int32_t AT_END = 2;
    static constexpr int32_t FAILED = 3; // a failed or short transfer or seek

    // Modes.
    static constexpr int32_t READ = 1;
    static constexpr int32_t WRITE = 2;
    static constexpr int32_t READ_WRITE = 3;

    // Seek origins.
    static constexpr int32_t FROM_START = 0;
    static constexpr int32_t FROM_CURRENT = 1;
    static constexpr int32_t FROM_END = 2;

    virtual ~GP_Stream() = default;
    virtual bool IsOpen() const { return state != CLOSED; }
    // Read and Write work in states OPEN and AT_END and answer the bytes moved.
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
    // The position, −1 when not open.
    virtual int32_t Tell() = 0;
    virtual void Seek(int32_t offset, int32_t origin) = 0;
    // Bytes between the position and the end, −1 when unknown or not open.
    virtual int64_t Remaining() { return -1; }

    int32_t GetMode() const { return mode; }
    int32_t GetState() const { return state; }
    // Marks an open stream failed (a reader found its data damaged).
    void SetFailed()
    {
        if (state != CLOSED)
            state = FAILED;
    }

protected:
    int32_t mode = 0;
    int32_t state = CLOSED;
};
