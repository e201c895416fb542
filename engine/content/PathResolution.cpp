// Path resolution: removing parent markers, relative and absolute paths,
// paths that lead into a monolith container file, and the unique temporary
// and system folders.
#include "engine/content/Path.h"

#include "engine/content/InstallFolders.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>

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

void Path::MakeAbsolute(Path base)
{
    // A FileSpec path counts as absolute; only a record the converter library
    // accepts would have its pathText resolved, and this build has none.
    if (fileSpec || IsAbsolute())
        return;
    std::vector<PathComponent> relative = std::move(components);
    components.clear();
    *this = std::move(base);
    if (!fileSpec && !IsFile())
        components.insert(components.end(), std::make_move_iterator(relative.begin()),
                          std::make_move_iterator(relative.end()));
    UpdateHash();
}

void Path::MakeRelative(Path base)
{
    if (fileSpec || base.fileSpec || !IsAbsolute() || !base.IsAbsolute() || !GetVolume().Equals(base.GetVolume()))
        return;
    size_t shared = 0;
    while (shared < components.size() && shared < base.components.size() &&
           components[shared] == base.components[shared])
        ++shared;
    components.erase(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(shared));
    const size_t levelsUp = base.components.size() - shared;
    if (levelsUp > 0)
    {
        PathComponent parent;
        parent.kind = PathComponentKind::Parent;
        components.insert(components.begin(), levelsUp, parent);
    }
    UpdateHash();
}

Path Path::ResolveAgainstContentFolder() const
{
    if (fileSpec || components.empty() || components.front().kind != PathComponentKind::Library)
        return *this;
    Path result = GetContentFolder();
    // The content folder is a folder path; a file-like last name (a folder
    // text without its trailing separator) still counts as a folder here.
    result.MakeFolder();
    for (size_t i = 1; i < components.size(); ++i)
        result.components.push_back(components[i]);
    result.UpdateHash();
    return result;
}

Path Path::GetVolume() const
{
    Path result;
    if (fileSpec || components.empty() || !IsAbsolute())
        return result;
    result.components.push_back(components.front());
    result.UpdateHash();
    return result;
}

namespace
{
// The generator of unique temporary-folder names: a full-period 32-bit linear
// congruential generator, seeded once from the clock. The lock keeps two
// callers from drawing the same value.
uint32_t NextTempNumber()
{
    static std::mutex lock;
    static bool seeded = false;
    static uint32_t state = 0;
    std::lock_guard<std::mutex> guard(lock);
    if (!seeded)
    {
        state = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        seeded = true;
    }
    state = state * 1664525u + 1013904223u;
    return state & 0xFFFFFFu;
}
} // namespace

void GetUniqueTempFolder(Path& out)
{
    out = GetInstallFolder();
    const char* prefix = "Temp";
    if (out.IsEmpty())
    {
        std::error_code error;
        std::string temp = std::filesystem::temp_directory_path(error).string();
        if (error || temp.empty())
            temp = "/tmp";
        out.ParseNative(temp.c_str());
        prefix = "_Zamper_temp";
    }
    out.MakeFolder();
    String name;
    name.Format("%s.%d", prefix, static_cast<int>(NextTempNumber()));
    out.Append(Path(name, true));
    out.UpdateHash();
}

void GetSystemVolumePath(Path& out)
{
    // The system folder lies on the root of the one file-system tree.
    Path system;
    system.ParseNative("/usr/");
    system.MakeFolder();
    out = system.GetVolume();
}
