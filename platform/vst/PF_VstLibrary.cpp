/*
 * Loads a plug-in's shared object through dlopen and works out which file a typed plug-in name
 * means. FindPlugin turns the name into a path, using folders such as those DefaultPluginFolders
 * gathers, and Open checks that path, loads it and resolves the entry function. The handle and the
 * entry pointer are set together on success and cleared together by Close, so an open object has
 * both. A failed Open leaves a code and a text that Close does not erase.
 */
#include "platform/vst/PF_VstLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>
#include <utility>

namespace platform::vst
{

PluginLibrary::~PluginLibrary()
{
    Close();
}

// The source's handle is nulled so that only one of the two objects ever calls dlclose on it.
PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)), entry(std::exchange(other.entry, nullptr)),
      entryName(std::move(other.entryName)), loadedPath(std::move(other.loadedPath)), error(other.error),
      errorText(std::move(other.errorText))
{
}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept
{
    if (this != &other)
    {
        // Releases the library held so far, whose handle would otherwise be overwritten and lost.
        // The self test above keeps a self-move from unloading it.
        Close();
        handle = std::exchange(other.handle, nullptr);
        entry = std::exchange(other.entry, nullptr);
        entryName = std::move(other.entryName);
        loadedPath = std::move(other.loadedPath);
        error = other.error;
        errorText = std::move(other.errorText);
    }
    return *this;
}

bool PluginLibrary::Open(const std::filesystem::path& path)
{
    // The old library goes first, even if the new path then fails, so entry pointers taken from it
    // are invalid after any call to Open.
    Close();
    error = LibraryError::NONE;
    errorText.clear();

    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec)
        absolute = path;
    // Recorded before the checks, so after a failure Path() gives the file that was tried.
    loadedPath = absolute;

    std::filesystem::file_status status = std::filesystem::status(absolute, ec);
    if (!std::filesystem::exists(status))
    {
        error = LibraryError::FILE_MISSING;
        errorText = "plug-in file not found: " + absolute.string();
        return false;
    }
    if (!std::filesystem::is_regular_file(status))
    {
        error = LibraryError::NOT_A_FILE;
        errorText = "plug-in path is not a regular file: " + absolute.string();
        return false;
    }

    // RTLD_NOW reports a missing dependency here rather than at the first call
    // into the plug-in; RTLD_LOCAL keeps the plug-in's symbols away from other
    // plug-ins loaded into the same process.
    dlerror();
    void* loaded = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (loaded == nullptr)
    {
        const char* why = dlerror();
        error = LibraryError::NOT_LOADABLE;
        errorText = "not a loadable shared library: " + absolute.string() + " (" +
                    (why != nullptr ? why : "unknown reason") + ")";
        return false;
    }

    for (const char* name : {kEntryNameVstPluginMain, kEntryNameMain})
    {
        dlerror();
        void* symbol = dlsym(loaded, name);
        // dlerror was cleared just before the lookup, so a message here can only come from this
        // dlsym.
        if (symbol != nullptr && dlerror() == nullptr)
        {
            handle = loaded;
            entry = reinterpret_cast<VstPluginEntry>(symbol);
            entryName = name;
            return true;
        }
    }

    // The handle is still only in a local here, so Close could not release it.
    dlclose(loaded);
    error = LibraryError::NO_ENTRY_POINT;
    errorText = "not a VST 2 plug-in: " + absolute.string() + " exports neither " + kEntryNameVstPluginMain +
                " nor " + kEntryNameMain;
    return false;
}

void PluginLibrary::Close() noexcept
{
    if (handle != nullptr)
        dlclose(handle);
    handle = nullptr;
    entry = nullptr;
    entryName.clear();
}

void* PluginLibrary::FindSymbol(const char* name) const noexcept
{
    if (handle == nullptr || name == nullptr)
        return nullptr;
    return dlsym(handle, name);
}

namespace
{

// Empty entries are skipped: "a::b" adds "a" and "b", and the search ends when start passes the
// text's length.
void AppendSearchPath(const char* value, std::vector<std::filesystem::path>& folders)
{
    if (value == nullptr)
        return;
    std::string text(value);
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(':', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            folders.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

std::vector<std::filesystem::path> DefaultPluginFolders()
{
    std::vector<std::filesystem::path> folders;
    AppendSearchPath(std::getenv("VST_PATH"), folders);
    AppendSearchPath(std::getenv("LXVST_PATH"), folders);
    // Folders from the environment replace the built-in ones. A variable holding only colons adds
    // nothing, so the defaults still apply.
    if (!folders.empty())
        return folders;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        folders.push_back(std::filesystem::path(home) / ".vst");
    folders.emplace_back("/usr/local/lib/vst");
    folders.emplace_back("/usr/lib/vst");
    return folders;
}

std::filesystem::path FindPlugin(const std::string& nameOrPath, const std::vector<std::filesystem::path>& folders)
{
    if (nameOrPath.empty())
        return {};
    std::error_code ec;
    // A text with a slash is not tested for existence; a wrong one surfaces later as FILE_MISSING
    // from Open.
    if (nameOrPath.find('/') != std::string::npos || std::filesystem::exists(nameOrPath, ec))
        return nameOrPath;
    for (const std::filesystem::path& folder : folders)
    {
        // Both spellings are tried in one folder before the next, so "synth.so" in the first
        // folder beats "synth" in the second.
        for (const std::string& candidate : {nameOrPath, nameOrPath + ".so"})
        {
            std::filesystem::path file = folder / candidate;
            if (std::filesystem::is_regular_file(file, ec))
                return file;
        }
    }
    return {};
}

} // namespace platform::vst
