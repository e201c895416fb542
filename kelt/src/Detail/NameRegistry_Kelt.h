#pragma once

// A process-wide list of factories by name, as the control-type and
// form-class registries keep them: names are appended without a duplicate
// check, and a look-up takes the first entry whose name matches byte for
// byte (case-sensitive, equal length). GUI thread only.

#include <string>
#include <vector>

template <typename Factory> class NameRegistry_Kelt
{
public:
    struct Entry
    {
        std::string name;
        Factory factory;
    };

    void Add(const char* name, Factory factory) { entries.push_back(Entry{name != nullptr ? name : "", factory}); }
    // The first entry of the name; null when none (or for a null name).
    const Entry* Find(const char* name) const
    {
        if (name == nullptr)
            return nullptr;
        for (const Entry& entry : entries)
            if (entry.name == name)
                return &entry;
        return nullptr;
    }
    // Empties the list and frees its storage.
    void Clear() { std::vector<Entry>().swap(entries); }
    size_t Size() const { return entries.size(); }

private:
    std::vector<Entry> entries;
};
