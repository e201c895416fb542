#pragma once

#include "gp/src/Common/GP_Path.h"
#include "gp/src/Common/GP_Stream.h"

#include <cstdio>

// A stream over a file opened through the C runtime. Modes: READ opens an
// existing file; WRITE creates or truncates a file and needs a file path with
// a file type; READ_WRITE creates a missing file (never truncating an existing
// one) and opens it for reading and writing.
class GP_FileStream : public GP_Stream
{
public:
    GP_FileStream() = default;
    ~GP_FileStream() override { Close(); }
    GP_FileStream(const GP_FileStream&) = delete;
    GP_FileStream& operator=(const GP_FileStream&) = delete;

    bool Open(const GP_Path& path, int32_t mode);
    void Close();
    uint32_t Read(void* buffer, uint32_t count) override;
    // A write that stores fewer bytes than asked answers 0, not the partial count.
    uint32_t Write(const void* buffer, uint32_t count) override;
    int32_t Tell() override;
    void Seek(int32_t offset, int32_t origin) override;
    int64_t Remaining() override;
    const GP_Path& GetPath() const { return path; }

private:
    // The C runtime needs a seek between a read and a following write.
    void SwitchDirection(bool writing);

    GP_Path path;
    std::FILE* file = nullptr;
    int lastDirection = 0; // 0 none, 1 read, 2 write
};
