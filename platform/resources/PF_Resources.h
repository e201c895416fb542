#pragma once

// The resource table: read-only byte blocks filed under (module, type name,
// numeric id), the stand-in for resources linked into a module. Type names
// compare without regard to case. The build fills the table from files with
// quaverly_resources() (cmake/QuaverlyResources.cmake), which generates a
// source that registers its entries at load time; code may also register a
// static table of its own with a ResourceRegistrar.

#include "platform/kernel/PF_Module.h"

#include <cstddef>
#include <cstdint>

namespace platform
{

struct ResourceEntry
{
    const char* type;
    uint16_t id;
    const unsigned char* data;
    size_t size;
};

// Registers a table of entries for as long as the object lives; the table and
// its bytes must outlive it. A later registration of the same key hides an
// earlier one until it is removed.
class ResourceRegistrar
{
public:
    ResourceRegistrar(ModuleHandle module, const ResourceEntry* entries, size_t count);
    ~ResourceRegistrar();
    ResourceRegistrar(const ResourceRegistrar&) = delete;
    ResourceRegistrar& operator=(const ResourceRegistrar&) = delete;

private:
    ModuleHandle module;
    const ResourceEntry* entries;
    size_t count;
};

// Finds a resource; false when the module has none of that type and id.
bool FindResource(ModuleHandle module, const char* type, uint16_t id, const unsigned char*& data, size_t& size);

// The type name of a module's version text, id 1 (plain text such as "2.0.9").
inline constexpr const char* VERSION_RESOURCE_TYPE = "VERSION";

} // namespace platform
