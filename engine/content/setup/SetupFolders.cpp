// quaverly-setup-folders: records the installation and content folders of a
// built tree in the settings store, so that the first run of the plug-in
// finds them without asking.
//
//   quaverly-setup-folders <installation folder> <content folder>
//
// Both folders are created when missing. A folder already recorded is kept
// while it exists, so running the set-up again changes nothing; one that no
// longer exists is replaced. The values go to the per-machine key of the
// product's store, where the plug-in reads them.

#include "engine/content/Settings.h"

#include "gp/src/Common/GP_SettingsStore.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
// The folder as stored: absolute native text ending in '/'.
bool FolderText(const char* argument, std::string& text)
{
    std::error_code error;
    text = fs::absolute(argument, error).lexically_normal().string();
    if (error || text.empty())
        return false;
    if (text.back() != '/')
        text.push_back('/');
    return text.size() <= SettingsValues::TEXT_LIMIT;
}

// Records the folder unless an existing folder is recorded already.
bool Record(GP_SettingsStore& store, const char* key, const std::string& text)
{
    std::string current;
    std::error_code error;
    if (store.GetString(key, "", current, GP_SettingsStore::SCOPE_MACHINE) && !current.empty() && current[0] == '/' &&
        fs::is_directory(current, error))
    {
        std::printf("%s: %s (kept)\n", key, current.c_str());
        return true;
    }
    fs::create_directories(text, error);
    if (!fs::is_directory(text, error))
    {
        std::fprintf(stderr, "quaverly-setup-folders: cannot create %s\n", text.c_str());
        return false;
    }
    if (!store.SetString(key, text.c_str(), GP_SettingsStore::SCOPE_MACHINE))
    {
        std::fprintf(stderr, "quaverly-setup-folders: cannot write %s to the settings store\n", key);
        return false;
    }
    std::printf("%s: %s\n", key, text.c_str());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <installation folder> <content folder>\n", argv[0]);
        return 2;
    }
    std::string install;
    std::string content;
    if (!FolderText(argv[1], install) || !FolderText(argv[2], content))
    {
        std::fprintf(stderr, "quaverly-setup-folders: a folder path is longer than %d characters\n",
                     static_cast<int>(SettingsValues::TEXT_LIMIT));
        return 1;
    }
    GP_CreateSettingsStore(Settings::PRODUCT_NAME);
    GP_SettingsStore* store = GP_GetSettingsStore();
    bool ok = store != nullptr && Record(*store, "InstallDir", install) && Record(*store, "ContentDir", content);
    GP_ReleaseSettingsStore();
    if (ok)
    {
        // The plug-in's own working folder inside the recorded installation folder.
        std::string recorded;
        GP_CreateSettingsStore(Settings::PRODUCT_NAME);
        GP_GetSettingsStore()->GetString("InstallDir", "", recorded, GP_SettingsStore::SCOPE_MACHINE);
        GP_ReleaseSettingsStore();
        std::error_code error;
        if (!recorded.empty() && recorded[0] == '/')
            fs::create_directories(fs::path(recorded) / "default", error);
    }
    return ok ? 0 : 1;
}
