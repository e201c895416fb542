#pragma once

#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_FileStream.h"

// A data stream over a file stream of its own (byte order 1 to start).
class GP_FileDataStream : public GP_DataStream
{
public:
    GP_FileDataStream() : GP_DataStream(&file) {}
    bool Open(const GP_Path& path, int32_t mode) { return file.Open(path, mode); }
    void Close() { file.Close(); }
    GP_FileStream& GetFileStream() { return file; }

private:
    GP_FileStream file;
};
