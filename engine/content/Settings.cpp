/*
 * Moves the process-wide settings record between memory and the framework's settings store, and
 * computes the gains, tuning factor and sample folders derived from it. Load opens the product
 * store and calls Read, which fills the plain members, then the folder lists and derived values;
 * Write goes the other way and turns the saved factors back into integers. Saved searches sit in a
 * second store. Only one store is open at a time, so reading or writing them swaps stores and then
 * reopens the product store. A pointer from GP_GetSettingsStore must not be kept across such a
 * swap.
 */
#include "engine/content/Settings.h"

#include "engine/content/FolderScanner.h"

#include "gp/src/Common/GP_SettingsStore.h"
#include "gp/src/Common/GP_SystemInfo.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr int32_t USER = GP_SettingsStore::SCOPE_USER;
constexpr int32_t MACHINE = GP_SettingsStore::SCOPE_MACHINE;
constexpr int32_t READ_USER_THEN_MACHINE = GP_SettingsStore::SCOPE_USER_THEN_MACHINE;
// Highest number of a custom search folder key ("%04d").
constexpr int32_t MAX_CUSTOM_FOLDERS = 10000;

// True when the last OpenStore succeeded and nothing was released since. Load returns early on it,
// so a store opened by hand beforehand keeps Load from reading.
bool storeOpen = false;

SettingsValues& TheValues()
{
    // Built on the first call, so code running during static initialisation already finds the
    // defaults in place.
    static SettingsValues values;
    return values;
}

int32_t ReadInt(GP_SettingsStore& store, const char* name, int32_t def)
{
    int32_t value = def;
    store.GetInt(name, def, value, READ_USER_THEN_MACHINE);
    return value;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

std::string ReadText(GP_SettingsStore& store, const char* name, const char* def, int32_t scope)
{
    std::string value;
    store.GetString(name, def, value, scope);
    return value;
}

Path ReadPath(GP_SettingsStore& store, const char* name)
{
    Path path;
    path.Deserialize(String(ReadText(store, name, "@", READ_USER_THEN_MACHINE).c_str()));
    return path;
}

// A path without a serialized form is written as "@", the same text ReadPath falls back to for an
// absent key.
void WritePath(GP_SettingsStore& store, const char* name, const Path& path)
{
    String stored = path.Serialize();
    store.SetString(name, stored.IsNull() ? "@" : stored.CStr(), USER);
}

std::string FavouriteKey(int32_t n)
{
    char name[32];
    std::snprintf(name, sizeof name, "lastBrowserPathFav_%02d", static_cast<int>(n));
    return name;
}

double Power2(double exponent)
{
    return std::pow(2.0, exponent);
}

// round(scale * log2(value)) clamped to +-limit, shifted by limit: the stored
// form of a gain or factor. A value that is not positive stores the lower
// bound, an infinite one the upper.
int32_t LogUnits(float value, double scale, int32_t limit)
{
    // NaN needs its own test because it compares false with everything; it stores 0 like a value
    // that is not positive.
    if (std::isnan(value) || value <= 0.0f)
        return 0;
    double units = scale * std::log2(static_cast<double>(value));
    if (!std::isfinite(units))
        return units > 0 ? 2 * limit : 0;
    double rounded = std::round(units); // half away from zero
    // The limits apply before the cast, since converting a double outside the int32_t range is
    // undefined. With scale 600 and limit 3600, a gain of 0.25 gives 600 * -2 = -1200 and is
    // stored as 2400; results stay within 0 to 7200.
    if (rounded < -limit)
        rounded = -limit;
    if (rounded > limit)
        rounded = limit;
    return static_cast<int32_t>(rounded) + limit;
}

// Recomputes the derived values from the integer members, so it must run after those change. A
// volume step of 600 doubles the gain: 3600 gives 1.0 and 2400 gives 2^-2 = 0.25. Master tuning
// and volume each go to an atomic for running code and to a stored copy for Write.
void ApplyConversions(SettingsValues& v)
{
    float tune = static_cast<float>(Power2((v.masterTune - 2000) / 12000.0));
    v.masterTuneFactor.store(tune, std::memory_order_relaxed);
    v.storedMasterTune = tune;
    float gain = static_cast<float>(Power2((v.masterVolume - 3600) / 600.0));
    v.masterGain.store(gain, std::memory_order_relaxed);
    v.currentMasterGain = gain;
    v.storedMasterVolume = gain;
    v.refToneGain = static_cast<float>(Power2((v.refToneVolume - 3600) / 600.0));
    v.metronomeGain = static_cast<float>(Power2((v.metronomeVolume - 3600) / 600.0));
    v.pitchBendRangeOctaves = static_cast<float>(v.pitchBendRange * (1.0 / 12.0));
    v.multiProcessorActive = v.multiProcessorSupport && GP_ProcessorCount >= 2;
}

// Needs searchDBScope and customSearchFolders to be filled already. Scope 2 takes the custom list,
// scope 0 the fixed drives, scope 1 the fixed and network drives.
void BuildSampleSearchFolders(SettingsValues& v)
{
    v.sampleSearchFolders.clear();
    if (v.searchDBScope == 2)
    {
        v.sampleSearchFolders = v.customSearchFolders;
        return;
    }
    std::vector<DriveEntry> drives;
    ListDrives(drives);
    for (const DriveEntry& drive : drives)
    {
        if (drive.kind == DriveEntry::FIXED || (v.searchDBScope == 1 && drive.kind == DriveEntry::NETWORK))
            v.sampleSearchFolders.push_back(drive.path);
    }
}
} // namespace

namespace Settings
{

SettingsValues& Values()
{
    return TheValues();
}

bool IsStoreOpen()
{
    return storeOpen;
}

void OpenStore(const char* name)
{
    // One store per process: whatever store is open is flushed and released
    // first, so none is leaked.
    if (storeOpen || GP_GetSettingsStore() != nullptr)
        GP_ReleaseSettingsStore();
    storeOpen = GP_CreateSettingsStore(name) != 0;
}

void OpenProductStore()
{
    OpenStore(PRODUCT_NAME);
}

// When the store does not open, storeOpen stays false, so a later call tries again.
void Load()
{
    if (storeOpen)
        return;
    OpenProductStore();
    Read();
}

void ReadSearchFolders()
{
    SettingsValues& v = Values();
    v.customSearchFolders.clear();
    GP_SettingsStore* store = GP_GetSettingsStore();
    if (store == nullptr)
        return;
    for (int32_t n = 0; n < MAX_CUSTOM_FOLDERS; ++n)
    {
        char name[40];
        std::snprintf(name, sizeof name, "searchDBFolderCustom_%04d", static_cast<int>(n));
        std::string text;
        // The first missing number ends the list: with keys 0000, 0001 and 0003 present, two
        // folders are read. The numbering must therefore have no gaps.
        if (!store->GetString(name, "@", text, READ_USER_THEN_MACHINE))
            break;
        Path folder;
        folder.Deserialize(String(text.c_str()));
        v.customSearchFolders.push_back(std::move(folder));
    }
}

void WriteSearchFolders()
{
    GP_SettingsStore* store = GP_GetSettingsStore();
    if (store == nullptr)
        return;
    const SettingsValues& v = Values();
    // Keys are numbered by position from 0, which gives ReadSearchFolders the unbroken run it
    // needs and keeps the folder order.
    for (size_t n = 0; n < v.customSearchFolders.size(); ++n)
    {
        char name[40];
        std::snprintf(name, sizeof name, "searchDBFolderCustom_%04d", static_cast<int>(n));
        WritePath(*store, name, v.customSearchFolders[n]);
    }
}

namespace
{
std::string SearchesStoreName()
{
    return std::string(PRODUCT_NAME) + "\\searches";
}

std::string SearchKey(int32_t n)
{
    char name[16];
    std::snprintf(name, sizeof name, "%04dspt", static_cast<int>(n));
    return name;
}
} // namespace

void ReadSearches()
{
    OpenStore(SearchesStoreName().c_str());
    if (GP_SettingsStore* store = GP_GetSettingsStore())
    {
        SettingsValues& v = Values();
        for (int32_t n = 0; n < SettingsValues::SAVED_SEARCHES; ++n)
        {
            std::string text;
            // A slot whose key is missing keeps what it held before the call.
            if (!store->GetString(SearchKey(n).c_str(), "", text, READ_USER_THEN_MACHINE))
                continue;
            // Text starting with '@' is taken as already being in the stored form and kept
            // unchanged.
            if (!text.empty() && text[0] == '@')
            {
                v.savedSearches[static_cast<size_t>(n)] = String(text.c_str());
                continue;
            }
            // A plain path text is kept in the stored path form.
            Path path;
            path.SetFromText(String(text.c_str()), PathStyle::BACKSLASH);
            String stored = path.Serialize();
            // The "@" fallback keeps the slot non-empty, and WriteSearches skips empty slots.
            v.savedSearches[static_cast<size_t>(n)] = stored.IsNull() ? String("@") : stored;
        }
    }
    OpenProductStore();
}

void WriteSearches()
{
    OpenStore(SearchesStoreName().c_str());
    if (GP_SettingsStore* store = GP_GetSettingsStore())
    {
        const SettingsValues& v = Values();
        for (int32_t n = 0; n < SettingsValues::SAVED_SEARCHES; ++n)
        {
            const String& slot = v.savedSearches[static_cast<size_t>(n)];
            if (!slot.IsEmpty())
                store->SetString(SearchKey(n).c_str(), slot.CStr(), USER);
        }
    }
    OpenProductStore();
}

// Expects the product store to be open; without a store the record is left as it is.
void Read()
{
    GP_SettingsStore* store = GP_GetSettingsStore();
    if (store == nullptr)
        return;
    SettingsValues& v = Values();

    v.installDir = ReadText(*store, "InstallDir", "", MACHINE);
    v.contentDir = ReadText(*store, "ContentDir", "", MACHINE);
    v.waveEditorAppPath = ReadText(*store, "waveEditorAppPath", "", READ_USER_THEN_MACHINE);
    v.defInstAuthor = String(ReadText(*store, "defInstAuthor", "Zamper2", READ_USER_THEN_MACHINE).c_str());
    v.lastLoadPath = ReadPath(*store, "lastLoadPath");
    v.lastSavePath = ReadPath(*store, "lastSavePath");
    v.lastBrowserPathFiles = ReadPath(*store, "lastBrowserPathFiles");
    v.zcDestProgramPath = ReadPath(*store, "zcDestProgramPath");
    v.zcDestSamplePath = ReadPath(*store, "zcDestSamplePath");
    for (int32_t n = 0; n < SettingsValues::FAVOURITE_PATHS; ++n)
        v.lastBrowserPathFav[static_cast<size_t>(n)] = ReadPath(*store, FavouriteKey(n).c_str());

// The member name itself becomes the key text through #name, so renaming a member in the key lists
// also changes the key that is read and written.
#define QUAVERLY_READ_BOOL(name, def) v.name = ReadInt(*store, #name, (def) ? 1 : 0) != 0;
#define QUAVERLY_READ_INT(name, def) v.name = ReadInt(*store, #name, def);
// For refTone (69, 24, 120) a missing key gives 69 and a stored 130 becomes 120.
#define QUAVERLY_READ_RANGED(name, def, low, high) v.name = Clamp(ReadInt(*store, #name, def), low, high);
    QUAVERLY_BOOL_SETTINGS(QUAVERLY_READ_BOOL)
    QUAVERLY_INT_SETTINGS(QUAVERLY_READ_INT)
    QUAVERLY_RANGED_INT_SETTINGS(QUAVERLY_READ_RANGED)
#undef QUAVERLY_READ_BOOL
#undef QUAVERLY_READ_INT
#undef QUAVERLY_READ_RANGED
    v.masterTune = ReadInt(*store, "masterTune", 2000);
    v.masterVolume = ReadInt(*store, "masterVolume", 3600);
    v.pitchBendRange = ReadInt(*store, "pitchBendRange", 2);
    v.refToneVolume = ReadInt(*store, "refToneVolume", 2400);
    v.metronomeVolume = ReadInt(*store, "metronomeVolume", 2400);
    v.numAutomatableParameters = ReadInt(*store, "numAutomatableParameters", 64);

    // The custom folders must be read before the effective list is built, because scope 2 copies
    // them.
    ReadSearchFolders();
    BuildSampleSearchFolders(v);
    ApplyConversions(v);

    // Streaming memory of older settings: voice buffers were not stored
    // separately, so the whole streaming set starts from the new sizes.
    if (v.bufferSizeVoiceQSX == 0)
    {
        // The key's default is also 0, so a store without it takes this branch too, and any stored
        // bufferSizeQSX and numVoicesQSX are replaced.
        v.bufferSizeQSX = 0x30000;
        v.bufferSizeVoiceQSX = 0x60000;
        v.numVoicesQSX = 64;
    }

    // Must stay last: it releases the store that the local pointer refers to.
    ReadSearches();
}

void Write()
{
    GP_SettingsStore* store = GP_GetSettingsStore();
    if (store == nullptr)
        return;
    const SettingsValues& v = Values();

    store->SetString("InstallDir", v.installDir.c_str(), MACHINE);
    store->SetString("ContentDir", v.contentDir.c_str(), MACHINE);
    store->SetString("waveEditorAppPath", v.waveEditorAppPath.c_str(), USER);
    store->SetString("defInstAuthor", v.defInstAuthor.CStr(), USER);
    WritePath(*store, "lastLoadPath", v.lastLoadPath);
    WritePath(*store, "lastSavePath", v.lastSavePath);
    WritePath(*store, "lastBrowserPathFiles", v.lastBrowserPathFiles);
    WritePath(*store, "zcDestProgramPath", v.zcDestProgramPath);
    WritePath(*store, "zcDestSamplePath", v.zcDestSamplePath);
    for (int32_t n = 0; n < SettingsValues::FAVOURITE_PATHS; ++n)
        WritePath(*store, FavouriteKey(n).c_str(), v.lastBrowserPathFav[static_cast<size_t>(n)]);

#define QUAVERLY_WRITE_BOOL(name, def) store->SetInt(#name, static_cast<int32_t>(v.name ? 1 : 0), USER);
#define QUAVERLY_WRITE_INT(name, def) store->SetInt(#name, static_cast<int32_t>(v.name), USER);
#define QUAVERLY_WRITE_RANGED(name, def, low, high) store->SetInt(#name, static_cast<int32_t>(v.name), USER);
    QUAVERLY_BOOL_SETTINGS(QUAVERLY_WRITE_BOOL)
    QUAVERLY_INT_SETTINGS(QUAVERLY_WRITE_INT)
    QUAVERLY_RANGED_INT_SETTINGS(QUAVERLY_WRITE_RANGED)
#undef QUAVERLY_WRITE_BOOL
#undef QUAVERLY_WRITE_INT
#undef QUAVERLY_WRITE_RANGED
    WriteSearchFolders();

    // Saves the stored copies, not the atomics, so changes scripts make to masterTuneFactor or
    // masterGain do not reach the store. Changing the integer masterTune alone is not saved
    // either; ApplyConversions has to carry it over first.
    store->SetInt("masterTune", LogUnits(v.storedMasterTune, 12000.0, 2000), USER);
    store->SetInt("masterVolume", LogUnits(v.storedMasterVolume, 600.0, 3600), USER);
    store->SetInt("refToneVolume", LogUnits(v.refToneGain, 600.0, 3600), USER);
    store->SetInt("metronomeVolume", LogUnits(v.metronomeGain, 600.0, 3600), USER);
    // Adding 0.5 makes the cast round: 7 semitones held as the float 7/12 come back as about
    // 6.9999998, which would otherwise be cut to 6.
    store->SetInt("pitchBendRange", static_cast<int32_t>(v.pitchBendRangeOctaves * 12.0 + 0.5), USER);
    store->Flush();

    WriteSearches();
}

void SaveAndRelease()
{
    // Must come before the clearing below, or the emptied paths would be saved over the user's.
    // Numbers, switches and the plain text members keep their values.
    Write();
    SettingsValues& v = Values();
    for (String& slot : v.savedSearches)
        slot = String();
    v.lastLoadPath.Clear();
    v.lastSavePath.Clear();
    v.lastBrowserPathFiles.Clear();
    v.zcDestProgramPath.Clear();
    v.zcDestSamplePath.Clear();
    for (Path& path : v.lastBrowserPathFav)
        path.Clear();
    v.customSearchFolders.clear();
    v.sampleSearchFolders.clear();
    GP_ReleaseSettingsStore();
    // Lets a later Load open the store and read it again.
    storeOpen = false;
}

// Changes the record only; the store's content and its open state stay as they are.
void ResetToDefaults()
{
    SettingsValues& v = Values();
    // A new record supplies the defaults from its member initialisers. It is copied member by
    // member because the atomics make the struct non-assignable, so a member added outside the key
    // lists needs its own line here.
    const SettingsValues fresh;
// The variadic tail lets one macro serve lists that pass two arguments and the ranged list that
// passes four.
#define QUAVERLY_RESET(name, ...) v.name = fresh.name;
    QUAVERLY_BOOL_SETTINGS(QUAVERLY_RESET)
    QUAVERLY_INT_SETTINGS(QUAVERLY_RESET)
    QUAVERLY_RANGED_INT_SETTINGS(QUAVERLY_RESET)
#undef QUAVERLY_RESET
    v.masterTune = fresh.masterTune;
    v.masterVolume = fresh.masterVolume;
    v.pitchBendRange = fresh.pitchBendRange;
    v.refToneVolume = fresh.refToneVolume;
    v.metronomeVolume = fresh.metronomeVolume;
    v.numAutomatableParameters = fresh.numAutomatableParameters;
    v.installDir = fresh.installDir;
    v.contentDir = fresh.contentDir;
    v.waveEditorAppPath = fresh.waveEditorAppPath;
    v.defInstAuthor = fresh.defInstAuthor;
    v.lastLoadPath.Clear();
    v.lastSavePath.Clear();
    v.lastBrowserPathFiles.Clear();
    v.zcDestProgramPath.Clear();
    v.zcDestSamplePath.Clear();
    for (Path& path : v.lastBrowserPathFav)
        path.Clear();
    // Runs after the integers and multiProcessorSupport are reset, which brings both gain copies
    // and both tuning copies back to 1.0.
    ApplyConversions(v);
    v.customSearchFolders.clear();
    v.sampleSearchFolders.clear();
    for (String& slot : v.savedSearches)
        slot = String();
}

} // namespace Settings
