#pragma once

// The framework's file dialogs: a file to open, a name to save under, or a
// folder, answered as a GP_Path whose file type is set. What the user may
// pick is described by file-type groups (gp/src/Common/GP_FileTypes.h); the
// dialog builds its filters, the preselected filter and the default
// extension from them and shows itself through the platform's file dialog
// (platform/shell/PF_FileDialog.h).
//
// Filters (kinds 0 and 1; a folder dialog has none), in order:
//   open: one entry per group that has types, under the group's plural name
//         with the extensions of all its types; then, for groups of two or
//         more types, one entry per type under its plural name;
//   save: one entry per type of each group, under its singular name;
//   the all-files group ("All Files (*.*)") last, when it was added.
// An entry whose type (a group entry: its first type) is the one saved last
// with this object is preselected.
//
// A confirmed open detects the file's type from its extension. A confirmed
// save takes the chosen filter's type; a name without an extension gets the
// type's first extension, and an entry without a type (all files) appends
// none. A folder dialog answers the folder with the Directory type.
//
// The folder a confirmed dialog ended in is remembered for the process: the
// next dialog without a start path opens there (the first one opens in the
// process's current folder, which no dialog changes).
//
// GUI thread; Run is modal.

#include "gp/src/Common/GP_Path.h"

#include <cstdint>
#include <string>
#include <vector>

class GP_FileType;
class GP_FileTypeGroup;
class UIA_WindowController;

class UIA_FileDialog
{
public:
    static constexpr int32_t KIND_OPEN = 0;
    static constexpr int32_t KIND_SAVE = 1;
    static constexpr int32_t KIND_FOLDER = 2;
    // Texts of this length or more are left out, not cut.
    static constexpr size_t MAX_PATH_CHARS = 260;

    struct Entry
    {
        GP_FileTypeGroup* group = nullptr; // a group entry; null for a type entry
        GP_FileType* type = nullptr;       // the type, or the group's first type; null for all files
        bool singular = false;
    };

    UIA_FileDialog() = default;

    // Copies the caption; null removes it.
    void SetTitle(const char* text);
    void SetPath(const GP_Path& path);
    void AddGroup(GP_FileTypeGroup* group);

    // Runs a dialog of the kind; true when the user confirmed and the result
    // path holds the answer. A kind other than 0, 1, 2 answers false without
    // showing anything. owner: the window the dialog belongs to, or none.
    bool Run(int32_t kind, UIA_WindowController* owner);

    const GP_Path& GetResultPath() const { return resultPath; }
    GP_FileType* GetLastSaveType() const { return lastSaveType; }

    // The filters of a run of the kind (also run by Run), the filter string
    // in the system's form (description and pattern, each NUL-terminated,
    // then one more NUL), the preselected entry (-1 for none) and the
    // default extension.
    void BuildEntries(int32_t kind);
    const std::vector<Entry>& GetEntries() const { return entries; }
    std::string GetFilterString() const;
    int32_t GetPreselected() const { return preselected; }
    std::string GetDefaultExtension() const;
    std::string EntryDescription(const Entry& entry) const;
    std::string EntryPattern(const Entry& entry) const;

    // The folder the next dialog without a start path opens in (native text);
    // empty for the process's current folder.
    static std::string GetLastFolder();
    static void SetLastFolder(const std::string& nativeFolder);

private:
    std::vector<std::string> EntryExtensions(const Entry& entry) const;

    GP_Path resultPath;
    GP_Path startPath;
    std::vector<GP_FileTypeGroup*> groups;
    std::vector<Entry> entries;
    GP_FileType* lastSaveType = nullptr;
    bool includeAll = false;
    bool hasTitle = false;
    std::string title;
    int32_t preselected = -1;
};
