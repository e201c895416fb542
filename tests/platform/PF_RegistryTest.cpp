#include "platform/registry/PF_Registry.h"

#include "tests/support/ConfigDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::RegHive;
using platform::RegKey;
using platform::RegType;

namespace
{
bool ReadDword(const RegKey& key, const std::string& name, uint32_t& value)
{
    RegType type;
    std::string data;
    if (!key.QueryValue(name, type, data) || data.size() != 4)
        return false;
    std::memcpy(&value, data.data(), 4);
    return true;
}
} // namespace

TEST(PF_Registry, KeysAndValuesIgnoreCaseAndLiveInTheConfigFolder)
{
    testsupport::ConfigDir config;
    RegKey key;
    ASSERT_TRUE(RegKey::Create(RegHive::CURRENT_USER, "Software\\Maker\\App", true, key));
    uint32_t v = 9;
    ASSERT_TRUE(key.SetValue("Volume", RegType::DWORD, &v, 4));
    EXPECT_TRUE(std::filesystem::exists(config.Path() / "user.hive"));
    EXPECT_FALSE(std::filesystem::exists(config.Path() / "machine.hive"));
    RegKey other;
    ASSERT_TRUE(RegKey::Open(RegHive::CURRENT_USER, "software\\MAKER\\app", false, other));
    uint32_t read = 0;
    EXPECT_TRUE(ReadDword(other, "VOLUME", read));
    EXPECT_EQ(read, 9u);
    EXPECT_FALSE(other.SetValue("x", RegType::DWORD, &v, 4)); // opened for reading
    EXPECT_FALSE(RegKey::Open(RegHive::LOCAL_MACHINE, "Software\\Maker\\App", false, other));
    std::string child;
    RegKey maker;
    ASSERT_TRUE(RegKey::Open(RegHive::CURRENT_USER, "Software\\Maker", true, maker));
    EXPECT_TRUE(maker.EnumSubKey(0, child));
    EXPECT_EQ(child, "App");
    EXPECT_FALSE(maker.EnumSubKey(1, child));
    EXPECT_TRUE(maker.DeleteSubKey("app"));
    EXPECT_FALSE(key.SetValue("Volume", RegType::DWORD, &v, 4)); // the key is gone
}

TEST(PF_Registry, DamagedHiveReadsEmptyAndIsNeverOverwritten)
{
    testsupport::ConfigDir config;
    std::string damaged = "QUAVERLY-HIVE 1\nK 536f66\nV 4 6e zz\n";
    std::filesystem::create_directories(config.Path());
    {
        std::FILE* f = std::fopen((config.Path() / "user.hive").c_str(), "wb");
        std::fwrite(damaged.data(), 1, damaged.size(), f);
        std::fclose(f);
    }
    RegKey key;
    EXPECT_FALSE(RegKey::Open(RegHive::CURRENT_USER, "Sof", false, key));
    EXPECT_FALSE(RegKey::Create(RegHive::CURRENT_USER, "New", true, key));
    EXPECT_EQ(testsupport::ReadFileBytes(config.Path() / "user.hive"), damaged);
}

TEST(PF_Registry, StoreSurvivesAWriterKilledMidWrite)
{
    testsupport::ConfigDir config;
    {
        RegKey key;
        ASSERT_TRUE(RegKey::Create(RegHive::CURRENT_USER, "Software\\Test", true, key));
        uint32_t zero = 0;
        ASSERT_TRUE(key.SetValue("counter", RegType::DWORD, &zero, 4));
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Writes a growing set of values as fast as it can until killed; each
        // write first adds value i, then moves the counter to i.
        RegKey key;
        RegKey::Create(RegHive::CURRENT_USER, "Software\\Test", true, key);
        for (uint32_t i = 1;; ++i)
        {
            std::string name = "v" + std::to_string(i);
            std::string payload(64 + i % 512, static_cast<char>('a' + i % 26));
            key.SetValue(name, RegType::SZ, payload.c_str(), payload.size() + 1);
            key.SetValue("counter", RegType::DWORD, &i, 4);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    RegKey key;
    ASSERT_TRUE(RegKey::Open(RegHive::CURRENT_USER, "Software\\Test", true, key));
    uint32_t counter = 0;
    ASSERT_TRUE(ReadDword(key, "counter", counter));
    EXPECT_GT(counter, 0u);
    // Every value up to the counter is there and whole.
    for (uint32_t i = 1; i <= counter; ++i)
    {
        RegType type;
        std::string data;
        ASSERT_TRUE(key.QueryValue("v" + std::to_string(i), type, data)) << i;
        EXPECT_EQ(data.size(), 64 + i % 512 + 1) << i;
    }
    // And the store still takes changes.
    uint32_t next = counter + 1;
    EXPECT_TRUE(key.SetValue("counter", RegType::DWORD, &next, 4));
}

// A value set to what it holds already leaves the hive file as it is; a
// change written by another process (here of the same size) is read at once.
TEST(PF_Registry, UnchangedValuesWriteNothingAndOtherWritersAreSeen)
{
    testsupport::ConfigDir config;
    RegKey key;
    ASSERT_TRUE(RegKey::Create(RegHive::CURRENT_USER, "Software\\Test", true, key));
    uint32_t value = 1;
    ASSERT_TRUE(key.SetValue("level", RegType::DWORD, &value, 4));
    const auto file = config.Path() / "user.hive";
    const auto identity = [&file]
    {
        struct stat info{};
        ::stat(file.c_str(), &info);
        return std::pair(info.st_ino, info.st_mtim.tv_nsec);
    };
    const auto written = identity();
    EXPECT_TRUE(key.SetValue("level", RegType::DWORD, &value, 4));
    EXPECT_EQ(identity(), written);
    value = 2;
    EXPECT_TRUE(key.SetValue("level", RegType::DWORD, &value, 4));
    EXPECT_NE(identity(), written);

    for (uint32_t other : {3u, 4u})
    {
        uint32_t read = 0;
        ASSERT_TRUE(ReadDword(key, "level", read)); // this process has read the hive
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(key.SetValue("level", RegType::DWORD, &other, 4) ? 0 : 1);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_TRUE(ReadDword(key, "level", read));
        EXPECT_EQ(read, other);
    }
}

namespace
{
// Rewrites the hive file where it lies (same inode, same size), the way an
// editor outside the store might: the bytes of one DWORD value replaced.
bool RewriteInPlace(const std::filesystem::path& file, uint32_t from, uint32_t to)
{
    auto hex = [](uint32_t value) {
        char text[16];
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        std::snprintf(text, sizeof text, " %02x%02x%02x%02x\n", bytes[0], bytes[1], bytes[2], bytes[3]);
        return std::string(text);
    };
    std::string bytes = testsupport::ReadFileBytes(file);
    const size_t at = bytes.find(hex(from));
    if (at == std::string::npos)
        return false;
    bytes.replace(at, hex(to).size(), hex(to));
    std::FILE* f = std::fopen(file.c_str(), "r+b");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}
} // namespace

// Queries of a hive file that has not changed for a while are answered from
// what the process read before, without reading the file; every way the file
// can change is still seen at the next query: a rewrite in place moments after
// a write, another process's write, a rewrite in place of a settled file, the
// file removed and written again.
TEST(PF_Registry, QueriesSeeEveryChangeOfAFileTheyNoLongerRead)
{
    testsupport::ConfigDir config;
    const auto file = config.Path() / "user.hive";
    RegKey key;
    ASSERT_TRUE(RegKey::Create(RegHive::CURRENT_USER, "Software\\Test", true, key));
    uint32_t value = 1;
    ASSERT_TRUE(key.SetValue("level", RegType::DWORD, &value, 4));
    uint32_t read = 0;
    ASSERT_TRUE(ReadDword(key, "level", read));
    // Within the file clock's step of the write: same inode, size and likely
    // the same times, so only the bytes tell.
    ASSERT_TRUE(RewriteInPlace(file, 1, 2));
    ASSERT_TRUE(ReadDword(key, "level", read));
    EXPECT_EQ(read, 2u);

    // Let the file settle; the reads after it take the hive the process holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(ReadDword(key, "level", read));
    ASSERT_TRUE(ReadDword(key, "level", read));
    EXPECT_EQ(read, 2u);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        uint32_t other = 3;
        _exit(key.SetValue("level", RegType::DWORD, &other, 4) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(ReadDword(key, "level", read));
    EXPECT_EQ(read, 3u);

    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(ReadDword(key, "level", read));
    ASSERT_TRUE(RewriteInPlace(file, 3, 4));
    ASSERT_TRUE(ReadDword(key, "level", read));
    EXPECT_EQ(read, 4u);

    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(ReadDword(key, "level", read));
    std::filesystem::remove(file);
    EXPECT_FALSE(ReadDword(key, "level", read));
    RegKey again;
    EXPECT_FALSE(RegKey::Open(RegHive::CURRENT_USER, "Software\\Test", false, again));
    ASSERT_TRUE(RegKey::Create(RegHive::CURRENT_USER, "Software\\Test", true, again));
    value = 5;
    ASSERT_TRUE(again.SetValue("level", RegType::DWORD, &value, 4));
    ASSERT_TRUE(ReadDword(key, "level", read));
    EXPECT_EQ(read, 5u);
}
