#pragma once

// Loading a VST 2 plug-in's shared object and finding its entry point.
//
// A PluginLibrary owns one loaded shared object. Loading never runs the
// plug-in's entry point; it only resolves it (VSTPluginMain first, then main),
// so the caller decides when the plug-in's code first runs. Closing unloads
// the object; every instance created through the entry point must be closed
// before that.

#include "platform/vst/PF_Vst2.h"

#include <filesystem>
#include <string>
#include <vector>

namespace platform::vst
{

enum class LibraryError
{
    NONE,
    FILE_MISSING, // nothing at the path
    NOT_A_FILE, // a folder or a device, not a regular file
    NOT_LOADABLE, // the loader refused it (not a shared object, wrong architecture, missing dependency)
    NO_ENTRY_POINT, // loaded, but exports neither VSTPluginMain nor main
};

class PluginLibrary
{
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads the shared object at `path` (made absolute first, so the loader
    // never searches its own library folders for a bare name) and resolves the
    // entry point. On failure answers false, leaves the object closed and
    // describes the problem in Error() / ErrorText(), naming the path.
    bool Open(const std::filesystem::path& path);

    // Unloads the shared object. Safe to call when nothing is loaded.
    void Close() noexcept;

    bool IsOpen() const noexcept { return handle != nullptr; }

    // The resolved entry point, or null when closed.
    VstPluginEntry Entry() const noexcept { return entry; }

    // Which export the entry came from: kEntryNameVstPluginMain or
    // kEntryNameMain; empty when closed.
    const std::string& EntryName() const noexcept { return entryName; }

    // Address of another exported symbol of the loaded object, or null.
    void* FindSymbol(const char* name) const noexcept;

    // The absolute path that was loaded.
    const std::filesystem::path& Path() const noexcept { return loadedPath; }

    LibraryError Error() const noexcept { return error; }
    const std::string& ErrorText() const noexcept { return errorText; }

private:
    void* handle = nullptr;
    VstPluginEntry entry = nullptr;
    std::string entryName;
    std::filesystem::path loadedPath;
    LibraryError error = LibraryError::NONE;
    std::string errorText;
};

// The folders where plug-ins are looked up by name, in order: every entry of
// VST_PATH, then of LXVST_PATH (colon-separated); when neither is set,
// ~/.vst, /usr/local/lib/vst and /usr/lib/vst.
std::vector<std::filesystem::path> DefaultPluginFolders();

// Resolves what a user typed as a plug-in. A text containing a '/' or naming
// an existing file is a path and is returned as it is. Otherwise it is a name
// looked up in `folders`, first as given, then with ".so" appended; the first
// regular file found wins. Answers an empty path when nothing matches.
std::filesystem::path FindPlugin(const std::string& nameOrPath, const std::vector<std::filesystem::path>& folders);

} // namespace platform::vst
