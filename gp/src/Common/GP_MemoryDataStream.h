#pragma once

#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_MemoryStream.h"

// A data stream over a memory stream of its own (byte order 1 to start).
class GP_MemoryDataStream : public GP_DataStream
{
public:
    GP_MemoryDataStream() : GP_DataStream(&memory) {}
    bool OpenOwned(int32_t mode, uint32_t initialSize, uint32_t growthStep)
    {
        return memory.OpenOwned(mode, initialSize, growthStep);
    }
    bool OpenBuffer(int32_t mode, void* buffer, uint32_t size) { return memory.OpenBuffer(mode, buffer, size); }
    void Close() { memory.Close(); }
    GP_MemoryStream& GetMemoryStream() { return memory; }

private:
    GP_MemoryStream memory;
};
