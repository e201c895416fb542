/*
 * Keeps a process-wide list of resource tables under one mutex. A registrar appends its table when
 * built and takes it out when destroyed, and lookups scan the list newest first. Only pointers are
 * stored, so a lookup hands back the registered bytes themselves, not a copy.
 */
#include "platform/resources/PF_Resources.h"

#include <mutex>
#include <strings.h>
#include <vector>

namespace platform
{

namespace
{
struct Registration
{
    ModuleHandle module;
    const ResourceEntry* entries;
    size_t count;
};

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

// Built on first use, so registrars that run during static initialisation find it ready whatever
// the order of source files.
std::vector<Registration>& Registrations()
{
    static std::vector<Registration> list;
    return list;
}
} // namespace

ResourceRegistrar::ResourceRegistrar(ModuleHandle module, const ResourceEntry* entries, size_t count)
    : module(module), entries(entries), count(count)
{
    std::lock_guard<std::mutex> guard(Lock());
    Registrations().push_back(Registration{module, entries, count});
}

ResourceRegistrar::~ResourceRegistrar()
{
    std::lock_guard<std::mutex> guard(Lock());
    auto& list = Registrations();
    for (auto it = list.begin(); it != list.end(); ++it)
    {
        if (it->entries == entries && it->module == module && it->count == count)
        {
            list.erase(it);
            break;
        }
    }
}

bool FindResource(ModuleHandle module, const char* type, uint16_t id, const unsigned char*& data, size_t& size)
{
    if (module == nullptr || type == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(Lock());
    const auto& list = Registrations();
    // With two tables holding the same type and id, the one registered last answers. On failure
    // data and size stay as they were.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
    {
        if (it->module != module)
            continue;
        for (size_t i = 0; i < it->count; ++i)
        {
            const ResourceEntry& e = it->entries[i];
            if (e.id == id && strcasecmp(e.type, type) == 0)
            {
                data = e.data;
                size = e.size;
                return true;
            }
        }
    }
    return false;
}

} // namespace platform
