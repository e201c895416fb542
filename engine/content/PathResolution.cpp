// Path resolution: removing parent markers and paths that lead into a
// monolith container file.
#include "engine/content/Path.h"

void Path::Normalize()
{
    // A FileSpec path stays as it is: only a record that the converter library
    // accepts would have its pathText normalised, and this build has no
    // converter library.
    if (fileSpec || components.empty())
        return;
    size_t i = 1;
    while (i < components.size())
    {
        if (components[i].kind != PathComponentKind::Parent)
        {
            ++i;
            continue;
        }
        PathComponentKind before = components[i - 1].kind;
        if (before == PathComponentKind::Volume || before == PathComponentKind::Library)
        {
            components.erase(components.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        components.erase(components.begin() + static_cast<std::ptrdiff_t>(i - 1),
                         components.begin() + static_cast<std::ptrdiff_t>(i + 1));
        // The first component is never examined: a marker that reaches the
        // front stays.
        i = i - 1 == 0 ? 1 : i - 1;
    }
    UpdateHash();
}

bool Path::MakeMonolithPath(const Path& container, const Path& member)
{
    // Copies first: either argument may be this path.
    Path containerCopy(container);
    Path memberCopy(member);
    Clear();
    if (containerCopy.components.empty())
        return false;
    components = std::move(containerCopy.components);
    components.back().kind = PathComponentKind::MonolithContainer;
    Append(memberCopy);
    UpdateHash();
    return true;
}

bool Path::SplitMonolithPath(Path& container, Path& member) const
{
    if (GetKind() != PathKind::InMonolith)
    {
        container.Clear();
        member.Clear();
        return false;
    }
    Path containerPart = GetMonolithContainer();
    Path memberPart = GetMonolithMember();
    container = std::move(containerPart);
    member = std::move(memberPart);
    return true;
}

Path Path::GetMonolithContainer() const
{
    Path result;
    if (GetKind() != PathKind::InMonolith)
        return result;
    for (const PathComponent& c : components)
    {
        result.components.push_back(c);
        if (c.kind == PathComponentKind::MonolithContainer)
        {
            result.components.back().kind = PathComponentKind::File;
            break;
        }
    }
    result.UpdateHash();
    return result;
}

Path Path::GetMonolithMember() const
{
    Path result;
    if (GetKind() != PathKind::InMonolith)
        return result;
    auto it = components.begin();
    while (it->kind != PathComponentKind::MonolithContainer)
        ++it;
    result.components.assign(it + 1, components.end());
    result.UpdateHash();
    return result;
}
