#pragma once

#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_ResourceStream.h"

// A data stream over a module resource (byte order 1 to start).
class GP_ResourceDataStream : public GP_DataStream
{
public:
    GP_ResourceDataStream() : GP_DataStream(&resource) {}
    bool Open(platform::ModuleHandle module, uint16_t id, const char* typeName)
    {
        return resource.Open(module, id, typeName);
    }
    void Close() { resource.Close(); }
    GP_ResourceStream& GetResourceStream() { return resource; }

private:
    GP_ResourceStream resource;
};
