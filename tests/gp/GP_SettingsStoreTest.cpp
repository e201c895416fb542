/*
 * Drives a registry-backed settings store and checks its results through direct registry access. A
 * fixture opens one store on a named key, while two helpers write and probe the user and machine
 * hives without going through the store, so each side can be checked against the other. An integer
 * scope code selects the hives: here 0 reaches the user hive, 1 the machine hive, and 2 reads user
 * before machine but writes to machine. Whether the machine hive accepts changes is a process-wide
 * switch, which the tests must set before they open a store that depends on it.
 */
#include "gp/src/Common/GP_RegistryStore.h"

#include "tests/support/ConfigDir.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class SettingsStore : public testing::Test
{
protected:
    void SetUp() override
    {
        // The switch outlives a single test, so it is set here as well as in TearDown, and before
        // Open so that the store opens against a writable machine hive.
        platform::SetMachineHiveWritable(true);
        store.Open("Quaverly");
    }
    void TearDown() override { platform::SetMachineHiveWritable(true); }

    // Writes straight into one hive, below the store's keys.
    static void Put(platform::RegHive hive, const std::string& name, platform::RegType type, const std::string& bytes)
    {
        platform::RegKey key;
        std::string root = hive == platform::RegHive::CURRENT_USER ? "Software\\Orvale\\Quaverly"
                                                                   : "SOFTWARE\\Orvale\\Quaverly";
        // The key is created if missing, so a test can call this before the store has written
        // anything. A failed ASSERT leaves just this helper, not the calling test, which then goes
        // on without the value.
        ASSERT_TRUE(platform::RegKey::Create(hive, root, true, key));
        ASSERT_TRUE(key.SetValue(name, type, bytes.data(), bytes.size()));
    }
    static bool Has(platform::RegHive hive, const std::string& name)
    {
        platform::RegKey key;
        std::string root = hive == platform::RegHive::CURRENT_USER ? "Software\\Orvale\\Quaverly"
                                                                   : "SOFTWARE\\Orvale\\Quaverly";
        platform::RegType type;
        std::string data;
        // A missing key and a missing value both give false. The type and data are fetched but
        // dropped, so this proves presence and says nothing about content.
        return platform::RegKey::Open(hive, root, false, key) && key.QueryValue(name, type, data);
    }

    // Declared ahead of the store because members are built in order and destroyed in reverse: the
    // store is opened and destroyed while this object exists.
    testsupport::ConfigDir config;
    GP_RegistryStore store;
};

// The explicit length keeps the three zero bytes. Built from the literal alone, the string would
// end after the first byte. In little-endian order the four bytes read as 5.
const std::string FIVE_DWORD("\x05\0\0\0", 4);
} // namespace

TEST_F(SettingsStore, ScopesChooseTheKeys)
{
    Put(platform::RegHive::LOCAL_MACHINE, "InstallDir", platform::RegType::DWORD, FIVE_DWORD);
    struct Case
    {
        int32_t scope;
        bool found;
        int32_t value;
    };
    // The value exists in the machine hive alone, so scope 0 misses it while 1 and 2 find 5.
    // Scopes 3 and -1 give a miss on reading, although a set with scope 3 does reach the machine
    // hive in the next test.
    const Case cases[] = {{0, false, -1}, {1, true, 5}, {2, true, 5}, {3, false, -1}, {-1, false, -1}};
    for (const Case& c : cases)
    {
        // Starts at 0, which no row expects, so a -1 afterwards proves that a miss stores the
        // default in the output.
        int32_t out = 0;
        EXPECT_EQ(store.GetInt("InstallDir", -1, out, c.scope), c.found) << "scope " << c.scope;
        EXPECT_EQ(out, c.value) << "scope " << c.scope;
    }
    // A user value hides the machine value for scope 2.
    Put(platform::RegHive::CURRENT_USER, "InstallDir", platform::RegType::DWORD, std::string("\x07\0\0\0", 4));
    int32_t out = 0;
    EXPECT_TRUE(store.GetInt("InstallDir", -1, out, 2));
    EXPECT_EQ(out, 7);
    // Defaults are never written back.
    EXPECT_FALSE(store.GetInt("absent", 42, out, 2));
    // The output held 7 from the read before, so 42 shows that the default replaced it even though
    // the call returned false.
    EXPECT_EQ(out, 42);
    EXPECT_FALSE(Has(platform::RegHive::CURRENT_USER, "absent"));
    EXPECT_FALSE(Has(platform::RegHive::LOCAL_MACHINE, "absent"));
}

TEST_F(SettingsStore, SetsLandInTheKeyOfTheirScope)
{
    // Different names go to different scopes, so each probe below can tell which hive a set
    // reached. Scopes 2 and 3 both write to the machine hive.
    EXPECT_TRUE(store.SetInt("a", int32_t{1}, 0));
    EXPECT_TRUE(store.SetInt("b", int32_t{2}, 2));
    EXPECT_TRUE(store.SetString("c", "text", 3));
    EXPECT_TRUE(Has(platform::RegHive::CURRENT_USER, "a"));
    EXPECT_FALSE(Has(platform::RegHive::LOCAL_MACHINE, "a"));
    EXPECT_TRUE(Has(platform::RegHive::LOCAL_MACHINE, "b"));
    EXPECT_FALSE(Has(platform::RegHive::CURRENT_USER, "b"));
    EXPECT_TRUE(Has(platform::RegHive::LOCAL_MACHINE, "c"));

    // Values survive a new store (they are on disk).
    GP_RegistryStore again;
    // A second store opened on the same key has to find what the first one wrote, which rules out
    // values kept just in the first object.
    again.Open("Quaverly");
    std::string text;
    EXPECT_TRUE(again.GetString("c", "default", text, 1));
    EXPECT_EQ(text, "text");
    // The long and the uint32_t round trips start from 0 and use 0 as default, so the expected
    // numbers can come from nowhere but the stored values.
    long big = 0;
    EXPECT_TRUE(again.SetInt("neg", -3L, 0));
    EXPECT_TRUE(again.GetInt("neg", 0L, big, 0));
    EXPECT_EQ(big, -3);
    uint32_t u = 0;
    // This number is above the int32_t maximum. Taken as signed 32-bit it would be -16, so the
    // check shows that the unsigned form comes back unchanged.
    EXPECT_TRUE(again.SetInt("u", 0xFFFFFFF0u, 0));
    EXPECT_TRUE(again.GetInt("u", 0u, u, 0));
    EXPECT_EQ(u, 0xFFFFFFF0u);
    EXPECT_TRUE(again.DeleteValue("a", 0));
    // The value went with the first delete, and deleting a missing value reports false.
    EXPECT_FALSE(again.DeleteValue("a", 0));
    int32_t out;
    EXPECT_FALSE(again.GetInt("a", 9, out, 0));
}

TEST_F(SettingsStore, ValueTypesAreNotExaminedAndLongValuesAreAbsent)
{
    // Two bytes, 0x35 and 0x00, are fewer than an integer needs. The result of 53 requires the
    // missing upper bytes to count as zero.
    Put(platform::RegHive::CURRENT_USER, "sz5", platform::RegType::SZ, std::string("5\0", 2));
    // With the terminator this is 301 bytes, and the next value is 256. The first must read as
    // absent and the second in full, so the limit lies between these sizes.
    Put(platform::RegHive::CURRENT_USER, "long", platform::RegType::SZ, std::string(300, 'x') + '\0');
    Put(platform::RegHive::CURRENT_USER, "fits", platform::RegType::SZ, std::string(255, 'y') + '\0');
    Put(platform::RegHive::CURRENT_USER, "bin", platform::RegType::BINARY, std::string("\x01\x02\x03\x04\x05", 5));
    int32_t out = 0;
    EXPECT_TRUE(store.GetInt("sz5", 0, out, 0));
    EXPECT_EQ(out, 53); // the bytes '5' and NUL, little-endian
    // Five bytes do not fit a four-byte integer, so the value counts as absent and the default is
    // stored instead of a truncated number.
    EXPECT_FALSE(store.GetInt("bin", -2, out, 0));
    EXPECT_EQ(out, -2);
    std::string text;
    EXPECT_FALSE(store.GetString("long", "dflt", text, 0));
    EXPECT_EQ(text, "dflt");
    EXPECT_TRUE(store.GetString("fits", "dflt", text, 0));
    EXPECT_EQ(text, std::string(255, 'y'));
    // A null pointer is stored as an empty string. The value then exists, so the get returns true
    // with "" and does not fall back to "dflt".
    EXPECT_TRUE(store.SetString("empty", nullptr, 0));
    EXPECT_TRUE(store.GetString("empty", "dflt", text, 0));
    EXPECT_EQ(text, "");
}

TEST_F(SettingsStore, ReadOnlyMachineHiveAnswersGetsAndRefusesChanges)
{
    // Has to come before the hive is made read-only, or the helper could not write. The length 11
    // is the ten characters of the path plus its terminator.
    Put(platform::RegHive::LOCAL_MACHINE, "ContentDir", platform::RegType::SZ, std::string("D:\\Content\0", 11));
    platform::SetMachineHiveWritable(false);
    // Opened after the switch, unlike the fixture's store, so that opening itself meets a
    // read-only machine hive and must still leave reads working.
    GP_RegistryStore limited;
    limited.Open("Quaverly");
    std::string text;
    EXPECT_TRUE(limited.GetString("ContentDir", "", text, 2));
    EXPECT_EQ(text, "D:\\Content");
    EXPECT_FALSE(limited.SetString("ContentDir", "E:\\", 1));
    EXPECT_FALSE(limited.SetInt("x", int32_t{1}, 2));
    EXPECT_FALSE(limited.DeleteValue("ContentDir", 1));
    EXPECT_TRUE(limited.SetInt("userStill", int32_t{1}, 0)); // the user hive is unaffected
    // Reads again after the refused set and delete. On a miss the empty default would replace the
    // text, so the old path shows that neither call changed the value.
    limited.GetString("ContentDir", "", text, 1);
    EXPECT_EQ(text, "D:\\Content");
}

TEST_F(SettingsStore, DeleteKeyTreeRemovesEveryLevel)
{
    platform::RegKey key;
    // The tree gets two branches, one of them with a nested key holding a value, so the delete
    // must go below the first level. Keep is a sibling that must survive.
    ASSERT_TRUE(platform::RegKey::Create(platform::RegHive::CURRENT_USER,
                                         "Software\\Orvale\\Quaverly\\Recent\\Sub1\\Deep", true, key));
    ASSERT_TRUE(key.SetValue("v", platform::RegType::DWORD, FIVE_DWORD.data(), 4));
    ASSERT_TRUE(platform::RegKey::Create(platform::RegHive::CURRENT_USER, "Software\\Orvale\\Quaverly\\Recent\\Sub2",
                                         true, key));
    ASSERT_TRUE(platform::RegKey::Create(platform::RegHive::CURRENT_USER, "Software\\Orvale\\Quaverly\\Keep", true,
                                         key));
    EXPECT_TRUE(store.DeleteKeyTree("Recent", 0));
    EXPECT_FALSE(platform::RegKey::Open(platform::RegHive::CURRENT_USER, "Software\\Orvale\\Quaverly\\Recent",
                                        false, key));
    EXPECT_FALSE(platform::RegKey::Open(platform::RegHive::CURRENT_USER,
                                        "Software\\Orvale\\Quaverly\\Recent\\Sub1\\Deep", false, key));
    EXPECT_TRUE(platform::RegKey::Open(platform::RegHive::CURRENT_USER, "Software\\Orvale\\Quaverly\\Keep", false,
                                       key));
    // Recent is already gone and Missing was never made, so both calls show that deleting an
    // absent tree returns false.
    EXPECT_FALSE(store.DeleteKeyTree("Recent", 0));
    EXPECT_FALSE(store.DeleteKeyTree("Missing", 1));
}

TEST_F(SettingsStore, GlobalStoreLifecycle)
{
    // Holds just when no earlier test in the process has left a global store behind, which is why
    // the test releases its own at the end.
    EXPECT_EQ(GP_GetSettingsStore(), nullptr);
    ASSERT_EQ(GP_CreateSettingsStore("Quaverly"), 1);
    GP_SettingsStore* global = GP_GetSettingsStore();
    ASSERT_NE(global, nullptr);
    EXPECT_TRUE(global->SetInt("maxGlobalVoices", int32_t{256}, 0));
    EXPECT_EQ(global->Reserved(12), 0);
    // Points the existing global store at another key. The pointer taken earlier stays in use: the
    // value disappears under Other and is back once Quaverly is reopened.
    GP_OpenSettingsKey("Other");
    int32_t out = 0;
    EXPECT_FALSE(global->GetInt("maxGlobalVoices", 0, out, 0));
    GP_OpenSettingsKey("Quaverly");
    EXPECT_TRUE(global->GetInt("maxGlobalVoices", 0, out, 0));
    EXPECT_EQ(out, 256);
    EXPECT_EQ(GP_ReleaseSettingsStore(), 1);
    EXPECT_EQ(GP_GetSettingsStore(), nullptr);
    // Releasing with no store present also returns 1, so callers cannot tell from the result
    // whether one existed.
    EXPECT_EQ(GP_ReleaseSettingsStore(), 1);
}
