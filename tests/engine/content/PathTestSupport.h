#pragma once

// Helpers for the path tests: build a path from a list of components and
// describe one readably in failure messages.

#include "engine/content/Path.h"
#include "platform/text/PF_Text.h"

#include <initializer_list>
#include <ostream>
#include <string>

namespace pathtest
{

using K = PathComponentKind;

inline PathComponent C(K kind, std::u16string name = u"", int32_t fileNumber = -1, int16_t number = 0,
                       std::u16string second = u"")
{
    PathComponent c;
    c.kind = kind;
    c.name = std::move(name);
    c.fileNumber = fileNumber;
    c.number = number;
    c.second = std::move(second);
    return c;
}

inline Path MakePath(std::initializer_list<PathComponent> components)
{
    Path p;
    for (const PathComponent& c : components)
        p.AppendComponent(c);
    return p;
}

inline std::string Utf8(const std::u16string& s)
{
    return platform::Utf16ToUtf8(s);
}

// "V'C' D'a' F'b.gig'#7" and so on; "<foreign>" for a FileSpec path.
inline std::string Describe(const Path& p)
{
    if (p.GetFileSpec() != nullptr)
        return "<foreign>";
    std::string out;
    for (int32_t i = 0; i < p.GetComponentCount(); ++i)
    {
        const PathComponent* c = p.GetComponent(i);
        static const char* const letters = "?VDPFL?M";
        auto k = static_cast<unsigned>(c->kind);
        if (!out.empty())
            out += ' ';
        out += k < 8 ? letters[k] : '?';
        out += "'" + Utf8(c->name) + "'";
        if (!c->second.empty())
            out += "+'" + Utf8(c->second) + "'";
        if (c->fileNumber != -1)
            out += "#" + std::to_string(c->fileNumber);
        if (c->number != 0)
            out += "n" + std::to_string(c->number);
    }
    return out.empty() ? "<empty>" : out;
}

} // namespace pathtest

// Lets GoogleTest print paths in failure messages.
inline void PrintTo(const Path& p, std::ostream* os)
{
    *os << pathtest::Describe(p);
}
