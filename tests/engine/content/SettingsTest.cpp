/*
 * Checks how the settings record and its registry-backed store exchange values: defaults from an
 * empty store, clamping, unit conversion, choice of scope and the list keys. A test normally seeds
 * the store through a store object of its own, lets Load (or OpenProductStore and Read) fill the
 * shared record behind Settings::Values(), changes members, calls Write or SaveAndRelease, and
 * then opens the store afresh to see what was kept. Seeding has to come before the read, because
 * the record takes its values at that moment. The record and the machine-hive switch outlive a
 * test, so the fixture puts both back.
 */
#include "engine/content/Settings.h"

#include "engine/content/FolderScanner.h"

#include "gp/src/Common/GP_RegistryStore.h"
#include "gp/src/Common/GP_SettingsStore.h"
#include "platform/kernel/PF_Files.h"
#include "platform/registry/PF_Registry.h"

#include "tests/support/ConfigDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
constexpr int32_t USER = GP_SettingsStore::SCOPE_USER;
constexpr int32_t MACHINE = GP_SettingsStore::SCOPE_MACHINE;

// A private store for each test; the settings record starts from its
// defaults and the store is closed afterwards.
class SettingsTest : public testing::Test
{
protected:
    void SetUp() override { Settings::ResetToDefaults(); }
    void TearDown() override
    {
        // Tests that already released the store skip this; for the others the final save still
        // lands in this test's own store, before the record is reset.
        if (Settings::IsStoreOpen())
            Settings::SaveAndRelease();
        Settings::ResetToDefaults();
        // One test takes the right to write the machine hive away; without this line the next test
        // would inherit that.
        platform::SetMachineHiveWritable(true);
    }

    // Values placed in the store before the settings read it.
    void Seed(const std::function<void(GP_SettingsStore&)>& fill, const char* name = "Quaverly")
    {
        // A separate store object, flushed before it goes out of scope, so that the settings find
        // the values when they open the same name later.
        GP_RegistryStore store;
        store.Open(name);
        fill(store);
        store.Flush();
    }

    // What the store holds after the settings wrote it.
    bool StoredInt(const char* key, int32_t& value, int32_t scope = USER)
    {
        GP_RegistryStore store;
        store.Open("Quaverly");
        // The result tells whether the key exists, which the value alone cannot: an absent key and
        // a stored 0 would both give 0.
        return store.GetInt(key, 0, value, scope);
    }

    bool StoredText(const char* key, std::string& value, int32_t scope = USER, const char* name = "Quaverly")
    {
        GP_RegistryStore store;
        store.Open(name);
        return store.GetString(key, "", value, scope);
    }

    // Built with the fixture before SetUp and destroyed after TearDown, so the save in TearDown
    // still has its directory.
    testsupport::ConfigDir config;
};
} // namespace

TEST_F(SettingsTest, AnEmptyStoreGivesEveryDefault)
{
    // Spoil every member first: Read must set each key.
    SettingsValues& v = Settings::Values();
// Turns 7 into the member's own type: an integer becomes 7, a bool becomes true.
#define SPOIL(name, ...) v.name = decltype(v.name)(7);
    QUAVERLY_BOOL_SETTINGS(SPOIL)
    QUAVERLY_INT_SETTINGS(SPOIL)
    QUAVERLY_RANGED_INT_SETTINGS(SPOIL)
#undef SPOIL
    v.defInstAuthor = "x";
    v.installDir = "x";
    v.lastLoadPath.ParseNative("/x");

    Settings::Load();
    // A newly constructed record carries the defaults and serves as the reference for the
    // comparison below.
    const SettingsValues fresh;
// The three streaming sizes are left out because reading an empty store does not leave them at
// their defaults; their migrated values are checked further down.
#define SAME(name, ...)                                                                                                \
    if (std::string(#name) != "bufferSizeQSX" && std::string(#name) != "bufferSizeVoiceQSX" &&                        \
        std::string(#name) != "numVoicesQSX")                                                                          \
        EXPECT_EQ(v.name, fresh.name) << #name;
    QUAVERLY_BOOL_SETTINGS(SAME)
    QUAVERLY_INT_SETTINGS(SAME)
    QUAVERLY_RANGED_INT_SETTINGS(SAME)
#undef SAME
    EXPECT_EQ(v.refTone, 69);
    EXPECT_EQ(v.masterTempo, 120000);
    EXPECT_EQ(v.qsxChannelSlotSize, 122880);
    EXPECT_EQ(v.qsxNumChannelSlots, 1024);
    EXPECT_EQ(v.qsxEasyModeMem, 62914560);
    EXPECT_EQ(v.defaultVolume, 600);
    EXPECT_TRUE(v.catchHostKeyboard);
    EXPECT_FALSE(v.disableOSDiskCache);
    EXPECT_EQ(std::string(v.defInstAuthor.CStr()), "Zamper2");
    EXPECT_EQ(v.installDir, "");
    EXPECT_EQ(v.contentDir, "");
    EXPECT_TRUE(v.lastLoadPath.IsEmpty());
    EXPECT_TRUE(v.lastBrowserPathFav[31].IsEmpty());
    EXPECT_FLOAT_EQ(v.masterGain.load(), 1.0f);
    EXPECT_FLOAT_EQ(v.masterTuneFactor.load(), 1.0f);
    EXPECT_FLOAT_EQ(v.refToneGain, 0.25f);
    EXPECT_FLOAT_EQ(v.metronomeGain, 0.25f);
    for (const String& slot : v.savedSearches)
        EXPECT_TRUE(slot.IsEmpty());
    // Older streaming settings move to the new sizes.
    EXPECT_EQ(v.bufferSizeQSX, 196608);
    EXPECT_EQ(v.bufferSizeVoiceQSX, 393216);
    EXPECT_EQ(v.numVoicesQSX, 64);

    // Search scope 0: the fixed drives' roots.
    std::vector<DriveEntry> drives;
    ListDrives(drives);
    size_t fixed = 0;
    for (const DriveEntry& d : drives)
        fixed += d.kind == DriveEntry::FIXED ? 1 : 0;
    // With the default scope the search list has one folder for each fixed drive, so the expected
    // count is taken from the machine that runs the test.
    EXPECT_EQ(v.sampleSearchFolders.size(), fixed);

    // Reading writes nothing back.
    int32_t stored = 0;
    // Load leaves the store open but must not create keys: refTone has its default 69 in the
    // record and still no entry in the store.
    EXPECT_FALSE(StoredInt("refTone", stored));
}

TEST_F(SettingsTest, RangedIntegersAreClamped)
{
    struct Case
    {
        const char* key;
        int32_t stored;
        // A pointer to member lets one table cover different fields of the record.
        int32_t SettingsValues::*member;
        int32_t expected;
    };
    // Values below a range rise to its lower bound and values above it fall to the upper one:
    // refTone 10 gives 24, 200 gives 120. A key without a range passes through, as 77 does.
    const Case cases[] = {
        {"refTone", 200, &SettingsValues::refTone, 120},
        {"refTone", 10, &SettingsValues::refTone, 24},
        {"masterTempo", 5000, &SettingsValues::masterTempo, 20000},
        {"width_A", 300, &SettingsValues::width_A, 908},
        {"mapPopupHeight_B", 5000, &SettingsValues::mapPopupHeight_B, 1200},
        {"searchDBScope", -3, &SettingsValues::searchDBScope, 0},
        {"qsxNumChannelSlots", 77, &SettingsValues::qsxNumChannelSlots, 77}, // no range
    };
    for (const Case& c : cases)
    {
        Seed([&](GP_SettingsStore& s) { s.SetInt(c.key, c.stored, USER); });
        // Opens and reads again in each pass, so the value just seeded is picked up. Keys from
        // earlier passes stay in the store, which does no harm because each pass looks at its own
        // member.
        Settings::OpenProductStore();
        Settings::Read();
        EXPECT_EQ(Settings::Values().*c.member, c.expected) << c.key << " " << c.stored;
    }
}

TEST_F(SettingsTest, ConvertedValuesAndWhatIsWrittenBack)
{
    Seed(
        [](GP_SettingsStore& s)
        {
            // Volumes are stored in steps of 600 per doubling with 3600 as gain 1. 7300 lies above
            // the written maximum of 7200, yet the read takes it as it is: (7300 - 3600) / 600 =
            // 6.17 doublings, a gain of about 72.
            s.SetInt("masterVolume", 7300, USER);
            // Tuning is stored around 2000, which stands for factor 1, with 12000 steps per
            // octave.
            s.SetInt("masterTune", 2000, USER);
            s.SetInt("refToneVolume", 2400, USER);
            s.SetInt("metronomeVolume", 3000, USER);
            s.SetInt("pitchBendRange", 7, USER);
            s.SetInt("numAutomatableParameters", 32, USER);
            s.SetInt("catchHostKeyboard", 1, USER);
        });
    Settings::Load();
    SettingsValues& v = Settings::Values();
    EXPECT_FLOAT_EQ(v.masterGain.load(), static_cast<float>(std::pow(2.0, 3700.0 / 600.0)));
    // The current gain starts at the target, so there is no difference between the two after
    // loading.
    EXPECT_FLOAT_EQ(v.currentMasterGain, v.masterGain.load());
    EXPECT_FLOAT_EQ(v.masterTuneFactor.load(), 1.0f);
    // (2400 - 3600) / 600 = -2 doublings, hence 0.25; the metronome's 3000 is one halving, hence
    // 0.5.
    EXPECT_FLOAT_EQ(v.refToneGain, 0.25f);
    EXPECT_FLOAT_EQ(v.metronomeGain, 0.5f);
    // Stored in semitones, held in octaves.
    EXPECT_NEAR(v.pitchBendRangeOctaves, 7.0 / 12.0, 1e-6);
    EXPECT_EQ(v.numAutomatableParameters, 32);
    EXPECT_TRUE(v.catchHostKeyboard);

    // Run-time changes: scripts move only the live gains, the player's
    // start-up switches the keyboard hook off.
    v.masterGain.store(0.1f);
    // Only the live factor moves. The written masterTune must still be 2000, because the write
    // starts from the separately kept stored value.
    v.masterTuneFactor.store(2.0f);
    v.catchHostKeyboard = false;
    v.numAutomatableParameters = 99;
    Settings::SaveAndRelease();

    struct Written
    {
        const char* key;
        int32_t value;
    };
    // The volume comes back clamped although it was read unclamped, the keyboard switch is written
    // with its run-time value, and the parameter count keeps the seeded 32 despite the 99 in the
    // record.
    const Written written[] = {
        {"masterVolume", 7200}, // clamped to +36 dB
        {"masterTune", 2000},   {"refToneVolume", 2400},    {"metronomeVolume", 3000}, {"pitchBendRange", 7},
        {"catchHostKeyboard", 0}, {"numAutomatableParameters", 32}, // never written: stays as stored
    };
    for (const Written& w : written)
    {
        int32_t value = -1;
        EXPECT_TRUE(StoredInt(w.key, value)) << w.key;
        EXPECT_EQ(value, w.value) << w.key;
    }
}

TEST_F(SettingsTest, GainsOutsideTheRangeAreWrittenAtTheBounds)
{
    Settings::OpenProductStore();
    SettingsValues& v = Settings::Values();
    struct Case
    {
        float gain;
        int32_t written;
    };
    // The written value is 3600 + 600 * log2(gain), held between 0 and 7200: 0.5 gives 3000, 1e30
    // would give nearly 63400 and stops at 7200. Zero, negative and NaN gains have no usable
    // logarithm and must end at 0.
    const Case cases[] = {{1.0f, 3600}, {0.0f, 0}, {-1.0f, 0}, {1e30f, 7200}, {std::nanf(""), 0}, {0.5f, 3000}};
    for (const Case& c : cases)
    {
        // The write takes the stored volume, not the live masterGain, so this is the member to
        // set.
        v.storedMasterVolume = c.gain;
        Settings::Write();
        int32_t value = -1;
        ASSERT_TRUE(StoredInt("masterVolume", value));
        EXPECT_EQ(value, c.written) << c.gain;
    }
}

TEST_F(SettingsTest, FolderKeysLiveInTheMachineScopeOnly)
{
    // The same key name can exist in both scopes. This per-user entry must neither be read as the
    // install folder nor be touched by the write.
    Seed([](GP_SettingsStore& s) { s.SetString("InstallDir", "/user/scope/", USER); });
    Settings::Load();
    EXPECT_EQ(Settings::Values().installDir, "") << "a per-user value is not read";
    Settings::Values().installDir = "/opt/quaverly/";
    Settings::Values().contentDir = "C:\\Lib\\";
    Settings::Write();
    std::string text;
    EXPECT_TRUE(StoredText("InstallDir", text, MACHINE));
    EXPECT_EQ(text, "/opt/quaverly/");
    EXPECT_TRUE(StoredText("ContentDir", text, MACHINE));
    EXPECT_EQ(text, "C:\\Lib\\");
    EXPECT_TRUE(StoredText("InstallDir", text, USER));
    EXPECT_EQ(text, "/user/scope/") << "the per-user value is left as it was";
    // An ordinary key goes the opposite way: present in the user scope, absent from the machine
    // scope.
    EXPECT_TRUE(StoredText("defInstAuthor", text, USER));
    EXPECT_FALSE(StoredText("defInstAuthor", text, MACHINE));

    // Without rights on the machine key the folder writes fail quietly.
    Settings::SaveAndRelease();
    // Switched off between release and Load, so the store is opened again without write rights.
    // Reading the machine scope must go on working.
    platform::SetMachineHiveWritable(false);
    Settings::Load();
    EXPECT_EQ(Settings::Values().installDir, "/opt/quaverly/");
    Settings::Values().installDir = "/elsewhere/";
    Settings::Values().refTone = 70;
    // One refused folder key must not end the write: InstallDir keeps its old text while refTone
    // still arrives.
    Settings::Write();
    EXPECT_TRUE(StoredText("InstallDir", text, MACHINE));
    EXPECT_EQ(text, "/opt/quaverly/");
    int32_t refTone = 0;
    EXPECT_TRUE(StoredInt("refTone", refTone));
    EXPECT_EQ(refTone, 70) << "the other keys are still written";
}

TEST_F(SettingsTest, EveryKeyReadsBackAsWritten)
{
    // The reference stays usable through Load, SaveAndRelease and ResetToDefaults, since they
    // refill the same record.
    SettingsValues& v = Settings::Values();
    Settings::Load();
    // A value other than the default for every key, inside its range.
#define CHANGE_BOOL(name, def) v.name = !(def);
#define CHANGE_INT(name, def) v.name = (def) + 3;
// Takes the upper bound, or the lower one if the default already is the upper. refTone goes from
// 69 to 120, and searchDBScope from 0 to 2, on which the folder checks below depend.
#define CHANGE_RANGED(name, def, low, high) v.name = (def) == (high) ? (low) : (high);
    QUAVERLY_BOOL_SETTINGS(CHANGE_BOOL)
    QUAVERLY_INT_SETTINGS(CHANGE_INT)
    QUAVERLY_RANGED_INT_SETTINGS(CHANGE_RANGED)
#undef CHANGE_BOOL
#undef CHANGE_INT
#undef CHANGE_RANGED
    v.bufferSizeVoiceQSX = 5000; // not 0: no migration on the way back
    // 300 of the 12000 steps per octave above factor 1, so 2000 + 300 = 2300 is expected after the
    // round trip.
    v.storedMasterTune = static_cast<float>(std::pow(2.0, 300 / 12000.0));
    // One doubling: 3600 + 600 = 4200. By the same scale the 0.5 below gives 3000 and the 1.0
    // gives 3600.
    v.storedMasterVolume = 2.0f;
    v.refToneGain = 0.5f;
    v.metronomeGain = 1.0f;
    v.pitchBendRangeOctaves = 1.0f;
    v.installDir = "/opt/q/";
    v.contentDir = "/srv/content/";
    v.waveEditorAppPath = "/usr/bin/editor";
    v.defInstAuthor = "Someone";
    v.lastLoadPath.ParseNative("/a/b.zqi");
    v.zcDestSamplePath.ParseNative("/s/");
    v.lastBrowserPathFav[17].ParseNative("/fav/17/");
    v.customSearchFolders.resize(2);
    v.customSearchFolders[0].ParseNative("/one/");
    v.customSearchFolders[1].ParseNative("/two/");
    v.savedSearches[5] = "@v001Cd001xF-0001005000y.wav";

    ASSERT_EQ(v.searchDBScope, 2) << "the custom folders are searched";

    // Take a copy of what was set, write, forget, read again.
    std::vector<int64_t> numbers;
// Widening to 64 bits lets bools and integers share one list. The check after reloading finds its
// number by position, so both passes must expand the same macros in the same order.
#define COLLECT(name, ...) numbers.push_back(static_cast<int64_t>(v.name));
    QUAVERLY_BOOL_SETTINGS(COLLECT)
    QUAVERLY_INT_SETTINGS(COLLECT)
    QUAVERLY_RANGED_INT_SETTINGS(COLLECT)
#undef COLLECT
    Settings::SaveAndRelease();
    // Without this reset a key that is not read back would still show the changed value left in
    // the record, and the test would pass wrongly.
    Settings::ResetToDefaults();
    Settings::Load();

    size_t i = 0;
#define CHECK(name, ...) EXPECT_EQ(static_cast<int64_t>(v.name), numbers[i++]) << #name;
    QUAVERLY_BOOL_SETTINGS(CHECK)
    QUAVERLY_INT_SETTINGS(CHECK)
    QUAVERLY_RANGED_INT_SETTINGS(CHECK)
#undef CHECK
    EXPECT_EQ(v.masterTune, 2300);
    EXPECT_EQ(v.masterVolume, 4200);
    EXPECT_EQ(v.refToneVolume, 3000);
    EXPECT_EQ(v.metronomeVolume, 3600);
    EXPECT_EQ(v.pitchBendRange, 12);
    EXPECT_EQ(v.installDir, "/opt/q/");
    EXPECT_EQ(v.contentDir, "/srv/content/");
    EXPECT_EQ(v.waveEditorAppPath, "/usr/bin/editor");
    EXPECT_EQ(std::string(v.defInstAuthor.CStr()), "Someone");
    Path expected;
    expected.ParseNative("/a/b.zqi");
    EXPECT_TRUE(v.lastLoadPath.Equals(expected));
    expected.ParseNative("/fav/17/");
    EXPECT_TRUE(v.lastBrowserPathFav[17].Equals(expected));
    expected.ParseNative("/s/");
    EXPECT_TRUE(v.zcDestSamplePath.Equals(expected));
    ASSERT_EQ(v.customSearchFolders.size(), 2u);
    expected.ParseNative("/two/");
    EXPECT_TRUE(v.customSearchFolders[1].Equals(expected));
    // The search list is not set by the test; Load builds it from the scope and the custom
    // folders.
    ASSERT_EQ(v.sampleSearchFolders.size(), 2u) << "scope 2 searches the custom folders";
    EXPECT_TRUE(v.sampleSearchFolders[1].Equals(expected));
    EXPECT_EQ(std::string(v.savedSearches[5].CStr()), "@v001Cd001xF-0001005000y.wav");
}

TEST_F(SettingsTest, CustomFoldersStopAtTheFirstGap)
{
    // Number 0003 is absent, so the read ends there with three folders and does not reach 0004.
    Seed(
        [](GP_SettingsStore& s)
        {
            s.SetString("searchDBFolderCustom_0000", "@v001Cd001a", USER);
            s.SetString("searchDBFolderCustom_0001", "@v001Cd001b", USER);
            s.SetString("searchDBFolderCustom_0002", "@v001Cd001c", USER);
            s.SetString("searchDBFolderCustom_0004", "@v001Cd001e", USER);
            s.SetInt("searchDBScope", 2, USER);
        });
    Settings::Load();
    EXPECT_EQ(Settings::Values().customSearchFolders.size(), 3u);
    EXPECT_EQ(Settings::Values().sampleSearchFolders.size(), 3u);
}

TEST_F(SettingsTest, SearchScopesPickDrivesByKind)
{
    // Two drives share a root on purpose: what counts is the kind, not the path.
    platform::SetDrive('C', "/", platform::DriveType::FIXED);
    platform::SetDrive('N', "/tmp", platform::DriveType::REMOTE);
    platform::SetDrive('R', "/tmp", platform::DriveType::REMOVABLE);
    for (int32_t scope : {0, 1})
    {
        Seed([&](GP_SettingsStore& s) { s.SetInt("searchDBScope", scope, USER); });
        Settings::OpenProductStore();
        Settings::Read();
        // Scope 0 takes the fixed drive alone; scope 1 adds one of the other two. The count does
        // not tell which of them.
        EXPECT_EQ(Settings::Values().sampleSearchFolders.size(), scope == 0 ? 1u : 2u) << "scope " << scope;
    }
    // The drive table belongs to the process and TearDown does not restore it. The checks above
    // are EXPECTs, so a failure still reaches this line.
    platform::ResetDrives();
}

TEST_F(SettingsTest, SavedSearchesAndLongTexts)
{
    Seed(
        [](GP_SettingsStore& s)
        {
            // A native path under the four-digit slot key is turned into the serialized form on
            // reading, while slot 7 already has that form and stays unchanged.
            s.SetString("0003spt", "C:\\Samples\\Piano\\", USER);
            s.SetString("0007spt", "@v001Cd001x", USER);
        },
        "Quaverly\\searches");
    // 300 characters exceed the 255 that are read, and the result is the default, not a shortened
    // text.
    Seed([](GP_SettingsStore& s) { s.SetString("waveEditorAppPath", std::string(300, 'w').c_str(), USER); });
    Settings::Load();
    const SettingsValues& v = Settings::Values();
    EXPECT_EQ(v.waveEditorAppPath, "") << "a text longer than 255 characters reads as absent";
    Path folder;
    // Slot 3 now holds serialized text, so it has to be parsed back before it can be compared with
    // the seeded folder.
    folder.Deserialize(v.savedSearches[3]);
    EXPECT_EQ(std::string(folder.ToString(PathStyle::BACKSLASH).CStr()), "C:\\Samples\\Piano\\");
    EXPECT_EQ(v.savedSearches[3].CStr()[0], '@') << "kept in the stored form";
    EXPECT_EQ(std::string(v.savedSearches[7].CStr()), "@v001Cd001x");
    EXPECT_TRUE(v.savedSearches[0].IsEmpty());
    // Copied before the release so the comparison does not depend on the record. The store must
    // afterwards hold the converted text, not the native path seeded under the same key.
    const std::string stored = v.savedSearches[3].CStr();

    Settings::SaveAndRelease();
    std::string text;
    EXPECT_TRUE(StoredText("0003spt", text, USER, "Quaverly\\searches"));
    EXPECT_EQ(text, stored);
    EXPECT_FALSE(StoredText("0000spt", text, USER, "Quaverly\\searches")) << "empty slots are not written";
}
