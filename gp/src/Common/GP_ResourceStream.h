#pragma once

#include "gp/src/Common/GP_MemoryStream.h"
#include "platform/kernel/PF_Module.h"

#include <memory>

// A read-only stream over a resource of a module (see
// platform/resources/PF_Resources.h), read in place through an inner memory
// stream. Writes answer 0.
class GP_ResourceStream : public GP_Stream
{
public:
    GP_ResourceStream() = default;
    ~GP_ResourceStream() override { Close(); }
    GP_ResourceStream(const GP_ResourceStream&) = delete;
    GP_ResourceStream& operator=(const GP_ResourceStream&) = delete;

    // True when the resource's bytes are readable.
    bool Open(platform::ModuleHandle module, uint16_t id, const char* typeName);
    void Close();
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    int32_t Tell() override;
    void Seek(int32_t offset, int32_t origin) override;
    int64_t Remaining() override;

private:
    std::unique_ptr<GP_MemoryStream> inner;
};
