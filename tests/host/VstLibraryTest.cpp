/*
 * Pins down how plug-in libraries are laid out in memory, opened and found on disk. The ABI tests
 * compare constants and event-list offsets with literal numbers, so a changed header shows up
 * here. The library tests open probe builds and deliberately unsuitable files, then compare state,
 * error code and message. The search test resolves typed names against an ordered folder list
 * built in a temporary directory.
 */
#include "platform/vst/PF_VstLibrary.h"

#include "tests/host/ProbeFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>

namespace
{

namespace vst = platform::vst;
using hosttest::ProbePath;

TEST(VstAbi, FourCharacterConstantsPutTheFirstCharacterHighest)
{
    // Read from the top byte down, 0x56 0x73 0x74 0x50 are the letters V, s, t, P.
    EXPECT_EQ(vst::kEffectMagic, 0x56737450);
    EXPECT_EQ(vst::kEffectIdentity, 0x4E764566);
    EXPECT_EQ(vst::FourCharCode("NoEf"), 0x4E6F4566);
    // A leading 0xFF reaches the sign bit, so the cast compares bit patterns as unsigned numbers.
    EXPECT_EQ(static_cast<uint32_t>(vst::FourCharCode("\xFF\x01\x02\x03")), 0xFF010203u);
}

TEST(VstAbi, EventListsLongerThanTheDeclaredArrayAreAddressedThroughTheSlots)
{
    // Bytes for n entries: head plus n pointers, never below the declared size.
    EXPECT_EQ(vst::VstEventsBytes(0), sizeof(vst::VstEvents));
    // The declared struct already has room for two pointers: 16 + 2 * 8 = 32 bytes, the same size
    // as for zero entries.
    EXPECT_EQ(vst::VstEventsBytes(2), sizeof(vst::VstEvents));
    EXPECT_EQ(vst::VstEventsBytes(5), 16u + 5u * 8u);

    // Placement new constructs just the declared struct at the front; slots 2 to 4 lie in the rest
    // of this buffer, which is why it is sized for five entries and aligned like the struct.
    alignas(vst::VstEvents) std::byte storage[vst::VstEventsBytes(5)];
    auto* list = new (storage) vst::VstEvents{};
    vst::VstMidiEvent events[5]{};
    for (int i = 0; i < 5; ++i)
    {
        events[i].deltaFrames = 10 * i;
        vst::EventSlots(*list)[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);
    }
    list->numEvents = 5;
    const vst::VstEvents& view = *list;
    // Slot 4 lies past the declared array; its event was given offset 10 * 4 = 40.
    EXPECT_EQ(vst::EventSlots(view)[4]->deltaFrames, 40);
    // The slots sit right behind the head, where a plug-in reads them.
    EXPECT_EQ(reinterpret_cast<std::byte*>(&vst::EventSlots(*list)[3]) - storage, 16 + 3 * 8);
}

// One way for Open to fail. The name is both the file to open and the label of the case.
struct LibraryFailure
{
    const char* name;
    vst::LibraryError error;
    const char* phrase; // part of the message
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LibraryFailure; a failing case then prints its name instead of raw bytes.
void PrintTo(const LibraryFailure& failure, std::ostream* os)
{
    *os << failure.name;
}

class PluginLibraryFailure : public testing::TestWithParam<LibraryFailure>
{
};

TEST_P(PluginLibraryFailure, ReportsWhyAndStaysClosed)
{
    testsupport::TempDir dir;
    dir.WriteFile("notes.txt", "this is not a shared object\n");
    std::filesystem::create_directories(dir / "folder.so");
    // A missing entry point can only be shown with a file that really loads, so this case takes a
    // built probe. The std::string makes the comparison one of text, not of pointers.
    std::filesystem::path path = std::string(GetParam().name) == "no_entry" ? ProbePath("no_entry")
                                                                             : dir / GetParam().name;

    vst::PluginLibrary library;
    EXPECT_FALSE(library.Open(path));
    EXPECT_FALSE(library.IsOpen());
    EXPECT_EQ(library.Entry(), nullptr);
    EXPECT_EQ(library.Error(), GetParam().error);
    // The message has to give both the reason and the file name, since a user may have several
    // plug-ins.
    EXPECT_NE(library.ErrorText().find(GetParam().phrase), std::string::npos) << library.ErrorText();
    EXPECT_NE(library.ErrorText().find(path.filename().string()), std::string::npos) << library.ErrorText();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PluginLibraryFailure,
    testing::Values(LibraryFailure{"missing.so", vst::LibraryError::FILE_MISSING, "not found"},
                    LibraryFailure{"folder.so", vst::LibraryError::NOT_A_FILE, "not a regular file"},
                    LibraryFailure{"notes.txt", vst::LibraryError::NOT_LOADABLE, "not a loadable shared library"},
                    LibraryFailure{"no_entry", vst::LibraryError::NO_ENTRY_POINT, "neither VSTPluginMain nor main"}));

TEST(PluginLibrary, PrefersVSTPluginMainAndFallsBackToMain)
{
    vst::PluginLibrary both;
    ASSERT_TRUE(both.Open(ProbePath("full"))) << both.ErrorText();
    EXPECT_EQ(both.EntryName(), "VSTPluginMain");
    // This probe exports both symbols, so matching addresses prove which of the two was chosen.
    EXPECT_EQ(reinterpret_cast<void*>(both.Entry()), both.FindSymbol("VSTPluginMain"));

    vst::PluginLibrary mainOnly;
    ASSERT_TRUE(mainOnly.Open(ProbePath("main_only"))) << mainOnly.ErrorText();
    EXPECT_EQ(mainOnly.EntryName(), "main");
    EXPECT_EQ(reinterpret_cast<void*>(mainOnly.Entry()), mainOnly.FindSymbol("main"));
    // The preferred symbol is really absent here, so the name "main" above came from the fallback.
    EXPECT_EQ(mainOnly.FindSymbol("VSTPluginMain"), nullptr);

    mainOnly.Close();
    EXPECT_FALSE(mainOnly.IsOpen());
    // A closed library has to answer null rather than a stale address or a symbol from elsewhere
    // in the process.
    EXPECT_EQ(mainOnly.FindSymbol("main"), nullptr);
}

TEST(PluginLibrary, MovingHandsOverTheLoadedObject)
{
    vst::PluginLibrary first;
    ASSERT_TRUE(first.Open(ProbePath("full")));
    vst::PluginLibrary second(std::move(first));
    // Reading the moved-from object is intended: it must count as closed, so that one object alone
    // is left owning the loaded library.
    EXPECT_FALSE(first.IsOpen());
    ASSERT_TRUE(second.IsOpen());
    EXPECT_NE(second.FindSymbol("ProbeLastClosed"), nullptr);
}

TEST(PluginSearch, FindsNamesInTheFoldersInOrderAndLeavesPathsAlone)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    std::filesystem::create_directories(dir / "b" / "Dir.so");
    dir.WriteFile("b/Synth.so", "x");
    dir.WriteFile("a/Synth.so", "x");
    dir.WriteFile("b/Only.so", "x");
    dir.WriteFile("b/Plain", "x");
    // The folder in the middle does not exist; the search has to pass over it and still reach b.
    const std::vector<std::filesystem::path> folders = {dir / "a", dir / "missing", dir / "b"};

    struct Case
    {
        std::string typed;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"Synth.so", dir / "a" / "Synth.so"}, // the first folder wins
        {"Synth", dir / "a" / "Synth.so"}, // ".so" is appended
        {"Only", dir / "b" / "Only.so"},
        {"Plain", dir / "b" / "Plain"}, // taken as given before ".so" is tried
        {"Dir", {}}, // folders are not plug-ins
        {"Nothing", {}},
        {"./some/where.so", "./some/where.so"}, // a path is not searched
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vst::FindPlugin(c.typed, folders), c.expected) << c.typed;
}

} // namespace
