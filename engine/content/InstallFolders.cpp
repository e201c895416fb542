/*
 * Turns the two folder texts kept in the settings into Paths and back, and builds on them the
 * default folder and the library check; the volume gain is read from the same settings. Each
 * getter parses the text anew, so nothing is cached and a changed setting counts at once. Both
 * setters go through StoreFolder, which replaces the settings text only after the new one has been
 * formed and measured.
 */
#include "engine/content/InstallFolders.h"

#include "engine/content/AlertBox.h"
#include "engine/content/Settings.h"

#include <cmath>
#include <string>

namespace
{
const char* const CATEGORY_FOLDERS[] = {
    "01 - Halden Zamper Orchestra", "02 - ZSP Instruments",  "03 - Grand Pianos",
    "04 - Electric Pianos",         "05 - Organs and Harpsichord", "06 - Acoustic Drums",
    "07 - Electronic Drums",        "08 - Percussion",       "09 - Guitars",
    "10 - Basses",                  "11 - Synthesizers",     "12 - Loops",
    "13 - Surround",                "14 - Banks",            "15 - Multis",
};

Path FolderFromText(const std::string& text)
{
    Path folder;
    if (text.empty())
        return folder;
    if (text[0] == '/')
        folder.ParseNative(text.c_str());
    else
        folder.SetFromText(String(text.c_str()), PathStyle::BACKSLASH);
    // Text without a trailing separator can parse with its last part as a file: "/home/me/Lib"
    // would end in a file Lib. Path::Append refuses to extend a file path, so the callers below
    // need a folder here.
    if (folder.IsFile())
        folder.MakeFolder();
    return folder;
}

// The folder's stored text: native text for a folder on the POSIX root,
// Windows text for a drive-letter folder. False when it has none.
bool TextOfFolder(const Path& folder, std::string& text)
{
    text.clear();
    if (folder.IsEmpty())
        return true;
    const PathComponent* first = folder.GetComponent(0);
    if (first != nullptr && first->kind == PathComponentKind::Volume && first->name.empty())
        return folder.ToNativeString(text);
    String windows = folder.ToString(PathStyle::BACKSLASH);
    text = windows.CStr();
    return !text.empty();
}

bool StoreFolder(const Path& folder, std::string& target, const char* what)
{
    std::string text;
    // A text of exactly TEXT_LIMIT characters still passes.
    if (!TextOfFolder(folder, text) || text.size() > SettingsValues::TEXT_LIMIT)
    {
        String message;
        message.Format("The %s folder cannot be stored: its path is longer than %d characters or has no text.\n"
                       "Please choose a folder with a shorter path.",
                       what, static_cast<int>(SettingsValues::TEXT_LIMIT));
        AlertBox::Show(message, AlertBox::BUTTONS_OK | AlertBox::ICON_ERROR, 0);
        return false;
    }
    target = std::move(text);
    return true;
}
} // namespace

Path GetInstallFolder()
{
    return FolderFromText(Settings::Values().installDir);
}

bool SetInstallFolder(const Path& folder)
{
    return StoreFolder(folder, Settings::Values().installDir, "installation");
}

Path GetContentFolder()
{
    return FolderFromText(Settings::Values().contentDir);
}

bool SetContentFolder(const Path& folder)
{
    return StoreFolder(folder, Settings::Values().contentDir, "content");
}

Path GetDefaultFolder()
{
    Path folder = GetInstallFolder();
    // With no installation folder set, the result is the relative path "default", not an empty
    // one.
    folder.Append(Path(String("default"), true));
    return folder;
}

bool HasLibraryCategoryFolders(const Path* base)
{
    Path folder = base != nullptr ? *base : GetContentFolder();
    if (folder.IsEmpty())
        return false;
    // If base ended in a file, each Append below would be refused and the loop would test base
    // itself instead of its category folders.
    folder.MakeFolder();
    for (const char* name : CATEGORY_FOLDERS)
    {
        Path candidate(folder);
        // A folder component: the category must be a folder, not a file.
        candidate.Append(Path(String(name), true));
        if (candidate.Exists())
            return true;
    }
    return false;
}

double GetDefaultVolumeGain()
{
    // The setting is negated, so 0 gives 1.0, 1200 gives 0.25 and a negative value amplifies.
    return std::pow(2.0, -Settings::Values().defaultVolume * 0.01 / 6.0);
}
