#pragma once

// The library's persistent preferences.
//
// Design note. Every settings key has one member in the process-wide record
// SettingsValues, named as the key (Settings::Values().refTone). The record
// starts with every key's default, so code running before Settings::Load
// (and tests that never load) sees the defaults. Settings::Load reads the
// store once at module start, clamping ranged integers and computing the
// derived values (gains, tuning factor); Settings::SaveAndRelease writes
// every key back at exit. The framework's settings store (GP_SettingsStore)
// holds them under the product name "Quaverly": every key is read from the
// per-user key and then the per-machine key and written to the per-user key,
// except InstallDir and ContentDir, which live in the per-machine key only.
// A key is written only by Write, never when a default is read.
//
// Threads: Load, Write and SaveAndRelease run on the thread that starts and
// stops the module, while no plug-in instance exists. Between them the
// record is plain memory; the control thread may change a member (options
// page, scripts) and the audio thread reads members without a lock: each is
// one aligned word or byte, and the two gains scripts change at run time
// (masterTuneFactor, masterGain) are atomics.

#include "engine/content/Path.h"
#include "engine/content/SettingsKeys.h"
#include "engine/content/String.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct SettingsValues
{
    // Longest text the store keeps for a key; a longer stored value reads as
    // absent (255 characters and the terminator).
    static constexpr size_t TEXT_LIMIT = 255;
    static constexpr int32_t FAVOURITE_PATHS = 32;
    static constexpr int32_t SAVED_SEARCHES = 100;

#define QUAVERLY_DECLARE_BOOL(name, def) bool name = def;
#define QUAVERLY_DECLARE_INT(name, def) int32_t name = def;
#define QUAVERLY_DECLARE_RANGED(name, def, low, high) int32_t name = def;
    QUAVERLY_BOOL_SETTINGS(QUAVERLY_DECLARE_BOOL)
    QUAVERLY_INT_SETTINGS(QUAVERLY_DECLARE_INT)
    QUAVERLY_RANGED_INT_SETTINGS(QUAVERLY_DECLARE_RANGED)
#undef QUAVERLY_DECLARE_BOOL
#undef QUAVERLY_DECLARE_INT
#undef QUAVERLY_DECLARE_RANGED

    // Integer keys with a conversion, as read; the derived values below are
    // what the engine uses and what Write converts back.
    int32_t masterTune = 2000;      // tenths of a cent, 2000 = no detuning
    int32_t masterVolume = 3600;    // hundredths of a dB, 3600 = unity gain
    int32_t pitchBendRange = 2;     // semitones
    int32_t refToneVolume = 2400;   // hundredths of a dB, 3600 = unity gain
    int32_t metronomeVolume = 2400; // hundredths of a dB, 3600 = unity gain
    // Read, never written back.
    int32_t numAutomatableParameters = 64;

    // Text keys (Windows-1252, at most TEXT_LIMIT characters). The folder
    // texts are read and written only through InstallFolders.h.
    std::string installDir;
    std::string contentDir;
    std::string waveEditorAppPath;
    String defInstAuthor = "Zamper2";

    // Path keys, stored in the stored path form.
    Path lastLoadPath;
    Path lastSavePath;
    Path lastBrowserPathFiles;
    Path zcDestProgramPath;
    Path zcDestSamplePath;
    std::array<Path, FAVOURITE_PATHS> lastBrowserPathFav; // keys lastBrowserPathFav_00 to _31

    // Derived values.
    std::atomic<float> masterTuneFactor{1.0f}; // 2^((masterTune - 2000) / 12000); scripts change it
    float storedMasterTune = 1.0f;             // the factor Write saves
    std::atomic<float> masterGain{1.0f};       // 2^((masterVolume - 3600) / 600); scripts change it
    float currentMasterGain = 1.0f;            // the render's current master gain; the audio thread moves it
    float storedMasterVolume = 1.0f;           // the gain Write saves
    float refToneGain = 0.25f;                 // 2^((refToneVolume - 3600) / 600)
    float metronomeGain = 0.25f;               // 2^((metronomeVolume - 3600) / 600)
    float pitchBendRangeOctaves = 2.0f / 12.0f;
    bool multiProcessorActive = false; // multiProcessorSupport and at least two processors

    // Folder lists.
    std::vector<Path> customSearchFolders; // keys searchDBFolderCustom_0000, _0001, ...
    std::vector<Path> sampleSearchFolders; // the effective sample search folders (searchDBScope)
    // Saved searches of the "Quaverly\searches" store, keys "0000spt" to
    // "0099spt": a stored path form each, or empty.
    std::array<String, SAVED_SEARCHES> savedSearches;
};

namespace Settings
{
// The product name the store opens under.
inline constexpr const char* PRODUCT_NAME = "Quaverly";

// The process-wide record.
SettingsValues& Values();

// Opens the product store and reads every key; does nothing while the store
// is open.
void Load();
// Releases any open store and opens the framework's store under name.
void OpenStore(const char* name);
void OpenProductStore();
// Reads every key of the open store into the record.
void Read();
// Writes every key of the record to the open store.
void Write();
// Write, empty the lists and paths, release the store.
void SaveAndRelease();
// The custom search folders and the saved searches.
void ReadSearchFolders();
void WriteSearchFolders();
void ReadSearches();
void WriteSearches();
// Puts every member back to its default (the state before Load).
void ResetToDefaults();
// Whether the store is open.
bool IsStoreOpen();
} // namespace Settings
