/*
 * Serves a module resource as a read-only stream by passing calls on to an inner memory stream
 * laid over the resource's own bytes. Nothing can be read until Open has succeeded, and Open first
 * drops whatever was open before. Read and Seek copy the inner stream's state into this object, so
 * callers see the state that the inner position produces.
 */
#include "gp/src/Common/GP_ResourceStream.h"

#include "platform/resources/PF_Resources.h"

#include <new>

bool GP_ResourceStream::Open(platform::ModuleHandle module, uint16_t id, const char* typeName)
{
    Close();
    const unsigned char* data = nullptr;
    size_t bytes = 0;
    // The memory stream takes a 32-bit length, so a longer resource is refused here instead of
    // being cut by the cast below.
    if (!platform::FindResource(module, typeName, id, data, bytes) || bytes > UINT32_MAX)
        return false;
    std::unique_ptr<GP_MemoryStream> stream(new (std::nothrow) GP_MemoryStream);
    // The resource's memory stays valid while the module is loaded and is
    // never written: the memory stream only reads it.
    if (stream == nullptr || !stream->OpenBuffer(READ, const_cast<unsigned char*>(data), static_cast<uint32_t>(bytes)))
        return false;
    inner = std::move(stream);
    mode = READ;
    state = inner->GetState();
    return state == OPEN || state == AT_END;
}

void GP_ResourceStream::Close()
{
    inner.reset();
    mode = 0;
    state = CLOSED;
}

uint32_t GP_ResourceStream::Read(void* buffer, uint32_t count)
{
    if ((state != OPEN && state != AT_END) || inner == nullptr)
        return 0;
    uint32_t got = inner->Read(buffer, count);
    state = inner->GetState();
    return got;
}

uint32_t GP_ResourceStream::Write(const void*, uint32_t)
{
    return 0;
}

int32_t GP_ResourceStream::Tell()
{
    return inner != nullptr ? inner->Tell() : -1;
}

void GP_ResourceStream::Seek(int32_t offset, int32_t origin)
{
    if (inner == nullptr)
        return;
    // A relative seek needs a usable position, so it is ignored after a failure; the other origins
    // still go through.
    if (origin == FROM_CURRENT && state != OPEN && state != AT_END)
        return;
    inner->Seek(offset, origin);
    state = inner->GetState();
}

int64_t GP_ResourceStream::Remaining()
{
    return inner != nullptr ? inner->Remaining() : -1;
}
