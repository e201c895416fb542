// The streaming extension library as the engine meets it: found beside the
// build's plug-in (or in a configured folder), loaded only with a matching
// version, its client entries reading real files, and the process-wide
// streaming worker with its client table.

#include "engine/samples/ExtensionModules.h"
#include "engine/samples/StreamingWorker.h"
#include "platform/kernel/PF_FileIO.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The loader's folder and load state back to "nothing loaded" afterwards.
struct LoaderReset
{
    // Runs at scope exit, also when an ASSERT leaves the test early, so the next test starts with
    // no library and no configured folder.
    ~LoaderReset()
    {
        UnloadStreamingModule();
        SetStreamingModuleFolder("");
    }
};

// Waits until pred holds, for at most two seconds.
template <class Pred> bool Eventually(Pred pred)
{
    // 400 rounds of 5 ms make the two seconds. The time pred itself takes comes on top.
    for (int i = 0; i < 400; ++i)
    {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One more look after the last sleep, so a change during those final 5 ms still counts.
    return pred();
}

struct FolderCase
{
    const char* name;
    std::string folder;
    bool loads;
    // Rows that load leave this empty, because only the failing branch of the test reads it.
    const char* reason; // part of StreamingModuleLoadError when it does not load
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the struct's raw bytes.
void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamingLoader : public testing::TestWithParam<FolderCase>
{
};

} // namespace

TEST_P(StreamingLoader, LoadsOnlyOurLibraryOfAMatchingVersion)
{
    LoaderReset reset;
    const FolderCase& c = GetParam();
    SetStreamingModuleFolder(c.folder);
    EXPECT_EQ(LoadStreamingModule(), c.loads) << StreamingModuleLoadError();
    EXPECT_EQ(StreamingModuleLoaded(), c.loads);
    EXPECT_EQ(GetStreamingExports() != nullptr, c.loads);
    // The worker's life is tied to the library: a successful load leaves it running, a refused one
    // must not start it.
    EXPECT_EQ(StreamingWorker::IsRunning(), c.loads);
    // 9.9.9 is a marker. A refused load has to leave it untouched, which the else branch checks
    // through major.
    StreamingModuleVersion version{9, 9, 9};
    EXPECT_EQ(GetStreamingModuleVersion(version), c.loads);
    if (c.loads)
    {
        EXPECT_EQ(StreamingModuleLoadError(), "");
        EXPECT_STREQ(StreamingVersionText().CStr(), "QSX version: " QUAVERLY_QSX_VERSION_TEXT);
        EXPECT_EQ(version.major, STREAMING_VERSION_MAJOR);
        // A second load keeps the library.
        EXPECT_TRUE(LoadStreamingModule());
    }
    else
    {
        EXPECT_NE(StreamingModuleLoadError().find(c.reason), std::string::npos) << StreamingModuleLoadError();
        EXPECT_STREQ(StreamingVersionText().CStr(), "QSX version: -");
        EXPECT_EQ(version.major, 9);
    }

    // Reached after refused loads as well, so unloading with nothing loaded must do no harm. The
    // LoaderReset destructor then unloads a second time.
    UnloadStreamingModule();
    EXPECT_FALSE(StreamingModuleLoaded());
    EXPECT_EQ(GetStreamingExports(), nullptr);
    EXPECT_FALSE(StreamingWorker::IsRunning());
}

namespace
{
std::string GarbageLibraryFolder()
{
    // Static, because the returned path is stored in a test parameter and used long after this
    // function has returned.
    static testsupport::TempDir dir;
    // The file has the right name but its 4096 equal bytes are no loadable library, so the search
    // succeeds and the load itself fails.
    dir.WriteFile(STREAMING_LIBRARY_FILE, std::string(4096, 'x'));
    return dir.Path().string();
}
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Folders, StreamingLoader,
    testing::Values(FolderCase{"Built", QUAVERLY_QSX_DIR, true, ""},
                    FolderCase{"OlderMinor", QUAVERLY_QSX_OUTDATED_DIR, false, "version 1.0.7"},
                    FolderCase{"OtherMajor", QUAVERLY_QSX_OTHER_MAJOR_DIR, false, "version 2.3.0"},
                    FolderCase{"NotAnObject", GarbageLibraryFolder(), false, STREAMING_LIBRARY_FILE},
                    // The test program's own folder holds no library; a
                    // relative folder is never searched.
                    FolderCase{"NoneBesideTheProgram", "", false, "was not found"},
                    FolderCase{"RelativeFolder", "plugin", false, "was not found"}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST(StreamingExtension, ClientsUpTo256)
{
    LoaderReset reset;
    SetStreamingModuleFolder(QUAVERLY_QSX_DIR);
    ASSERT_TRUE(LoadStreamingModule());
    const StreamingExports& x = *GetStreamingExports();
    // Clients that exist already are counted in, so the sums below do not depend on an empty
    // table.
    const int32_t before = x.getNumClients();

    std::vector<int32_t> ids;
    // Takes every free id. The first negative answer ends the loop and is not stored.
    for (int32_t id; (id = x.initialize()) >= 0;)
        ids.push_back(id);
    EXPECT_EQ(static_cast<int32_t>(ids.size()) + before, STREAMING_MAX_CLIENTS);
    EXPECT_EQ(x.getNumClients(), STREAMING_MAX_CLIENTS);
    EXPECT_EQ(x.initialize(), -1);

    // A closed client's id is handed out again; closing twice does nothing.
    x.terminate(ids[7]);
    x.terminate(ids[7]);
    EXPECT_EQ(x.getNumClients(), STREAMING_MAX_CLIENTS - 1);
    // ids[7] is the only free id at this point, so it must be the one returned. The list then
    // again names only open clients, and the loop below closes each of them once.
    EXPECT_EQ(x.initialize(), ids[7]);
    for (int32_t id : ids)
        x.terminate(id);
    EXPECT_EQ(x.getNumClients(), before);
    // Ids just outside the table on both sides must be ignored.
    x.terminate(-1);
    x.terminate(STREAMING_MAX_CLIENTS);
}

TEST(StreamingExtension, ReadsByteRangesOfAFileIntoTheClientBuffer)
{
    LoaderReset reset;
    SetStreamingModuleFolder(QUAVERLY_QSX_DIR);
    ASSERT_TRUE(LoadStreamingModule());
    const StreamingExports& x = *GetStreamingExports();

    testsupport::TempDir dir;
    std::string bytes(10000, '\0');
    // Neighbouring bytes differ, so data from a wrong offset shows up: i = 0 gives 13 >> 3 = 1,
    // and i = 1 gives 7932 >> 3 = 991, stored as the low byte 223.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919u + 13u) >> 3);
    const auto file = dir.WriteFile("data.bin", bytes);
    const platform::FileHandle handle = platform::OpenFileForRandomReads(file.string().c_str());
    ASSERT_NE(handle, platform::INVALID_FILE_HANDLE);

    const int32_t client = x.initialize();
    ASSERT_GE(client, 0);
    // Without a buffer nothing is read.
    EXPECT_EQ(x.loadSegment(client, handle, 0, 10), -1);

    // The drop-cache flag may change how the file is read but not the bytes or counts, so both
    // rounds expect the same results.
    for (uint32_t flags : {0u, STREAMING_FLAG_DROP_CACHE})
    {
        ASSERT_EQ(x.setBufferSize(client, 4096, flags), 0);
        struct Read
        {
            int64_t offset, bytes, expected;
        };
        // The file has 10000 bytes and the buffer 4096. A read of 1000 at 9500 is cut to 500 by
        // the end of the file, and one of 9000 at 0 to 4096 by the buffer. Starting at or past the
        // end gives 0, not an error.
        for (const Read& r : {Read{100, 1000, 1000}, Read{9500, 1000, 500}, Read{0, 9000, 4096},
                              Read{10000, 10, 0}, Read{20000, 10, 0}})
        {
            EXPECT_EQ(x.loadSegment(client, handle, r.offset, r.bytes), r.expected) << r.offset;
            // Starts at -1 so that a count of 0 is seen to have been written by the call.
            int64_t filled = -1;
            const auto* data = static_cast<const char*>(x.getSegment(client, &filled));
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(filled, r.expected);
            // The offset is clamped to the file size because substr throws for a start beyond the
            // end, as 20000 would be. A start of exactly 10000 gives an empty string.
            EXPECT_EQ(std::string(data, static_cast<size_t>(filled)),
                      bytes.substr(static_cast<size_t>(std::min<int64_t>(r.offset, 10000)),
                                   static_cast<size_t>(r.expected)));
        }
    }
    // A failed read, an unknown client, a closed file.
    EXPECT_EQ(x.loadSegment(client, handle, -1, 10), -1);
    EXPECT_EQ(x.loadSegment(STREAMING_MAX_CLIENTS, handle, 0, 10), -1);
    EXPECT_EQ(x.setBufferSize(STREAMING_MAX_CLIENTS, 10, 0), -1);
    // The 5 shows that the count is set to 0 even when the client is unknown and no pointer comes
    // back.
    int64_t filled = 5;
    EXPECT_EQ(x.getSegment(-3, &filled), nullptr);
    EXPECT_EQ(filled, 0);
    platform::CloseFileHandle(handle);
    // The client still has its buffer here, so the -1 comes from the closed handle.
    EXPECT_EQ(x.loadSegment(client, handle, 0, 10), -1);
    EXPECT_EQ(x.setBufferSize(client, 0, 0), 0);
    x.terminate(client);
}

// ---------------------------------------------------------------------------
// The worker.

namespace
{
// The worker thread runs ServeStreams while the test thread reads the results, hence the atomics.
class CountingClient : public StreamingClient
{
public:
    void ServeStreams() noexcept override
    {
        // exchange takes the request and clears it in one step, so one request is counted once
        // however often the worker comes by.
        if (!requested.exchange(false))
            return;
        inside = true;
        if (holdMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        // Counted before inside is cleared, so whoever sees the pass finished also sees it
        // counted.
        ++served;
        inside = false;
    }
    void ReallocateStreamingMemory() override { ++reallocated; }

    std::atomic<bool> requested{false};
    std::atomic<bool> inside{false};
    std::atomic<int32_t> served{0};
    int32_t reallocated = 0;
    int32_t holdMs = 0;
};

struct WorkerRun
{
    // EXPECT, because an ASSERT returns from the function and cannot be used in a constructor.
    WorkerRun() { EXPECT_TRUE(StreamingWorker::Start()); }
    ~WorkerRun() { StreamingWorker::Stop(); }
};
} // namespace

TEST(StreamingWorker, ServesRegisteredClientsThatAsked)
{
    WorkerRun run;
    // Declared after run, the clients are destroyed before the worker stops. They must therefore
    // be unregistered by the end of the test.
    CountingClient a, b, stranger;
    const int32_t before = StreamingWorker::ClientCount();
    EXPECT_TRUE(StreamingWorker::RegisterClient(&a));
    EXPECT_TRUE(StreamingWorker::RegisterClient(&a)); // once only
    EXPECT_TRUE(StreamingWorker::RegisterClient(&b));
    EXPECT_EQ(StreamingWorker::ClientCount(), before + 2);

    a.requested = true;
    stranger.requested = true;
    StreamingWorker::Signal();
    EXPECT_TRUE(Eventually([&] { return a.served == 1; }));
    EXPECT_EQ(b.served, 0); // asked for nothing
    EXPECT_EQ(stranger.served, 0);

    // While held idle the worker serves nobody; it catches up afterwards.
    {
        StreamingWorker::HoldIdle hold;
        b.requested = true;
        StreamingWorker::Signal();
        // That something does not happen cannot be waited for, so the worker gets a fixed 50 ms in
        // which it could wrongly serve b.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(b.served, 0);
    }
    // No new Signal is sent: the request made during the hold must be picked up once the hold
    // ends.
    EXPECT_TRUE(Eventually([&] { return b.served == 1; }));

    StreamingWorker::ReallocateClients();
    EXPECT_EQ(a.reallocated, 1);
    EXPECT_EQ(b.reallocated, 1);

    StreamingWorker::UnregisterClient(&a);
    StreamingWorker::UnregisterClient(&a);
    a.requested = true;
    StreamingWorker::Signal();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(a.served, 1);
    StreamingWorker::UnregisterClient(&b);
    EXPECT_EQ(StreamingWorker::ClientCount(), before);
}

TEST(StreamingWorker, RemovingAClientWaitsForItsPass)
{
    WorkerRun run;
    CountingClient slow;
    // Makes the pass long enough for the removal below to fall into the middle of it.
    slow.holdMs = 150;
    ASSERT_TRUE(StreamingWorker::RegisterClient(&slow));
    slow.requested = true;
    StreamingWorker::Signal();
    // load() is needed because the lambda returns by value and an atomic cannot be copied.
    ASSERT_TRUE(Eventually([&] { return slow.inside.load(); }));
    // Must block until the running pass is over. Otherwise the worker could still be using slow
    // when it is destroyed at the end of the test.
    StreamingWorker::UnregisterClient(&slow);
    EXPECT_FALSE(slow.inside);
    EXPECT_EQ(slow.served, 1);
}

TEST(StreamingWorker, The257thClientIsRefusedWithAnAlert)
{
    WorkerRun run;
    std::vector<std::string> alerts;
    // Answers the alert in place of a user and keeps its text for the checks below.
    platform::ScopedMessageBoxResponder user([&](const platform::MessageBoxRequest& box) {
        alerts.push_back(box.text);
        return platform::BoxButton::OK;
    });
    // Sized once and never grown: the worker holds pointers to the elements, and their atomics
    // cannot be moved.
    std::vector<CountingClient> clients(StreamingWorker::MAX_CLIENTS + 1);
    const int32_t before = StreamingWorker::ClientCount();
    // The loop below needs all MAX_CLIENTS places, so a leftover client ends the test here.
    ASSERT_EQ(before, 0);
    for (int32_t i = 0; i < StreamingWorker::MAX_CLIENTS; ++i)
        ASSERT_TRUE(StreamingWorker::RegisterClient(&clients[i]));
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(StreamingWorker::RegisterClient(&clients.back()));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "QSX engine: Too many plugin instances.");
    EXPECT_EQ(StreamingWorker::ClientCount(), StreamingWorker::MAX_CLIENTS);
    EXPECT_FALSE(StreamingWorker::IsRegistered(&clients.back()));
    // A registered one is still answered without an alert.
    EXPECT_TRUE(StreamingWorker::RegisterClient(&clients[3]));
    EXPECT_EQ(alerts.size(), 1u);
    // This includes the refused last client, whose removal must change nothing.
    for (CountingClient& c : clients)
        StreamingWorker::UnregisterClient(&c);
    EXPECT_EQ(StreamingWorker::ClientCount(), 0);
}

TEST(StreamingWorker, WithoutItsThreadNothingRegisters)
{
    StreamingWorker::Stop();
    CountingClient client;
    EXPECT_FALSE(StreamingWorker::RegisterClient(&client));
    EXPECT_FALSE(StreamingWorker::IsRegistered(&client));
    StreamingWorker::Signal(); // harmless
}
