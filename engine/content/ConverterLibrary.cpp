/*
 * Finds, loads and forgets the shared library that converts foreign files, and hands its single
 * entry point to readers through an atomic pointer. Load tries the folder given to SetFolder, then
 * the one holding this code, and publishes the entry only once the symbol is found. The folder and
 * the handle are plain variables, so SetFolder, Load and Unload must not overlap; only the entry
 * may be read meanwhile. Unload and a successful first Load both empty the conversion folder, so
 * converted files are meant to last for one loaded period only.
 */
#include "engine/content/ConverterLibrary.h"

#include "engine/content/AlertBox.h"
#include "engine/content/FileOperations.h"
#include "engine/content/FolderScanner.h"
#include "engine/content/InstallFolders.h"
#include "engine/content/Settings.h"

#include "platform/kernel/PF_Library.h"

#include <algorithm>
#include <atomic>

namespace
{
std::string moduleFolder;
platform::LibraryHandle handle = nullptr;
std::atomic<GetSamplerObjectEntry> entry{nullptr};

// Empties the temporary conversions folder when it exists.
void EmptyTemporaryConversions()
{
    const Path folder = GetTemporaryConversionsPath();
    if (!folder.IsEmpty() && folder.Exists())
        DeleteFolderTree(folder, true);
}
} // namespace

void ConversionOptions::Init()
{
    *this = ConversionOptions();
    const SettingsValues& s = Settings::Values();
    words[1] = s.importLimitFNames31 ? 1 : 0;
    words[5] = s.importWriteAbsPaths ? 1 : 0;
    words[6] = s.importMapBulkSamples ? 1 : 0;
    words[8] = 36;
    words[9] = 96;
    words[10] = s.importDistKeySW ? 1 : 0;
    words[13] = 2000;
    words[17] = s.importSamplesAsAIF ? 1 : 0;
}

namespace ConverterLibrary
{

void SetFolder(const std::string& folder)
{
    moduleFolder = folder;
}

void Load()
{
    if (entry.load(std::memory_order_acquire) != nullptr || handle != nullptr)
        return;
    const std::string folders[2] = {moduleFolder,
                                    platform::FolderOfModuleAt(reinterpret_cast<const void*>(&ConverterLibrary::Load))};
    for (const std::string& folder : folders)
    {
        // A relative folder would make the result depend on the working directory, so it is passed
        // over like an empty one.
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string file = folder + (folder.back() == '/' ? "" : "/") + FILE_NAME;
        if (!platform::RegularFileExists(file))
            continue;
        std::string error;
        handle = platform::OpenLibrary(file, error);
        if (handle != nullptr)
            break;
    }
    if (handle == nullptr)
    {
        AlertBox::Show(String(MISSING_TEXT), AlertBox::BUTTONS_OK | AlertBox::ICON_ERROR, 0);
        return;
    }
    auto* found = reinterpret_cast<GetSamplerObjectEntry>(platform::FindLibrarySymbol(handle, "GetSamplerObject"));
    if (found == nullptr)
    {
        // The entry was not published yet, so readers go on seeing null; Unload resets the handle,
        // which lets a later Load try again.
        Unload();
        return;
    }
    // Release here pairs with the acquire in Entry: a thread that sees the pointer also sees what
    // the loading wrote before it.
    entry.store(found, std::memory_order_release);
    const Path folder = GetTemporaryConversionsPath();
    if (!folder.IsEmpty())
    {
        if (!folder.Exists())
            CreateFolderPath(folder);
        DeleteFolderTree(folder, true);
    }
}

void Unload()
{
    EmptyTemporaryConversions();
    if (handle != nullptr)
    {
        entry.store(nullptr, std::memory_order_release);
        handle = nullptr;
    }
}

GetSamplerObjectEntry Entry() noexcept
{
    return entry.load(std::memory_order_acquire);
}

} // namespace ConverterLibrary

Path GetTemporaryConversionsPath()
{
    Path folder = GetInstallFolder();
    if (folder.IsEmpty())
        return folder;
    folder.Append(Path(String("Temporary Conversions"), true));
    return folder;
}

namespace ForeignFormat
{
bool IsConvertible(const FileSpec& spec) noexcept
{
    static constexpr uint32_t IDS[] = {0xc0, 0xc1, 0xca, 0xce, 0xcf, 0xd0, 0xd1, 0xd2,
                                       0xd3, 0xd4, 0xde, 0x10e, 0x113, 0x114, 0x115};
    return std::find(std::begin(IDS), std::end(IDS), spec.t) != std::end(IDS);
}
} // namespace ForeignFormat
