/*
 * Checks the event node pool and the linked list that holds its nodes. A node is allocated from
 * the pool, handed to a list by Insert, and goes back to the pool when the list is destroyed.
 * Nodes inserted as pending stay out of Head and Count until SplicePending moves them behind the
 * main chain. The pool and its live count are shared by all lists, so the tests compare with a
 * count taken first or require it to be zero.
 */
#include "seq/src/SeqEventList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// The caller owns the node until it is inserted into a list.
SeqEventNode* NodeAt(double time)
{
    SeqEventNode* node = AllocSeqEvent();
    node->time = time;
    return node;
}

std::vector<double> Times(const SeqEventList& list)
{
    std::vector<double> times;
    for (SeqEventNode* node = list.Head(); node != nullptr; node = node->next)
        times.push_back(node->time);
    return times;
}
} // namespace

TEST(SeqEventPool, NodesComeFromThePoolAsEmptyMidiEvents)
{
    // The pool's block is exactly one node, with no room for a header of its own.
    EXPECT_EQ(SeqEventPoolBlockBytes(), static_cast<int32_t>(sizeof(SeqEventNode)));
    const int64_t before = SeqEventPoolLiveNodes();
    SeqEventNode* node = AllocSeqEvent();
    EXPECT_TRUE(SeqEventPoolIsSetUp());
    EXPECT_EQ(SeqEventPoolLiveNodes(), before + 1);
    EXPECT_EQ(node->message.size, 40u);
    EXPECT_EQ(node->message.kind, SeqMessageKind::MIDI);
    EXPECT_EQ(node->prev, nullptr);
    EXPECT_EQ(node->next, nullptr);
    node->time = 3.0;
    FreeSeqEvent(node);
    // Freeing null is allowed and must not lower the live count.
    FreeSeqEvent(nullptr);
    EXPECT_EQ(SeqEventPoolLiveNodes(), before);
}

TEST(SeqEventPool, LastUserReleasesOnlyAnEmptyPool)
{
    // A node left over from elsewhere would keep the pool set up and fail the release check
    // further down.
    ASSERT_EQ(SeqEventPoolLiveNodes(), 0);
    // The result is not checked, because an earlier test in the same process may have set the pool
    // up already.
    SeqEventPoolAddUser();
    EXPECT_EQ(SeqEventPoolAddUser(), 0); // a second user finds it set up
    EXPECT_TRUE(SeqEventPoolIsSetUp());
    {
        SeqEventList list;
        for (int i = 0; i < 50; ++i) // past the first chunk of 20
            list.Insert(NodeAt(i));
        SeqEventPoolRemoveUser();
        SeqEventPoolRemoveUser();
        // The list still holds nodes: their memory must stay.
        EXPECT_TRUE(SeqEventPoolIsSetUp());
        EXPECT_EQ(list.EventAt(49)->time, 49.0);
    }
    EXPECT_EQ(SeqEventPoolLiveNodes(), 0);
    // Returning the last node did not release the pool, since this call still finds it set up. It
    // takes a user leaving while no node is live.
    EXPECT_EQ(SeqEventPoolAddUser(), 0);
    SeqEventPoolRemoveUser();
    EXPECT_FALSE(SeqEventPoolIsSetUp());
    EXPECT_EQ(SeqEventPoolAddUser(), 1); // set up again
    SeqEventPoolRemoveUser();
}

TEST(SeqEventList, InsertsSplicesAndReturnsItsNodes)
{
    const int64_t before = SeqEventPoolLiveNodes();
    {
        SeqEventList list;
        EXPECT_EQ(list.EventAt(0), nullptr);
        list.SplicePending(); // nothing pending: nothing happens
        EXPECT_EQ(list.Count(), 0);

        list.Insert(NodeAt(1));
        list.Insert(NodeAt(2));
        list.Insert(NodeAt(5), true);
        list.Insert(NodeAt(6), true);
        list.Insert(NodeAt(3));
        EXPECT_EQ(list.Count(), 3);
        EXPECT_EQ(list.PendingCount(), 2);
        EXPECT_EQ(Times(list), (std::vector<double>{1, 2, 3}));

        list.SplicePending();
        EXPECT_EQ(list.Count(), 5);
        EXPECT_EQ(list.PendingCount(), 0);
        EXPECT_EQ(Times(list), (std::vector<double>{1, 2, 3, 5, 6}));
        EXPECT_EQ(list.Tail()->time, 6.0);
        EXPECT_EQ(list.Tail()->prev->time, 5.0);
        EXPECT_EQ(list.Head()->prev, nullptr);
        EXPECT_EQ(list.EventAt(3)->time, 5.0);
        // An index equal to the count, like a negative one, gives null.
        EXPECT_EQ(list.EventAt(5), nullptr);
        EXPECT_EQ(list.EventAt(-1), nullptr);

        list.Insert(NodeAt(9), true); // pending nodes left at the end go back too
        // Six nodes are out: five in the main chain and one still pending.
        EXPECT_EQ(SeqEventPoolLiveNodes(), before + 6);
    }
    EXPECT_EQ(SeqEventPoolLiveNodes(), before);
}

TEST(SeqEventList, SplicingWhileAnotherThreadInsertsLosesNothing)
{
    // The control thread appends to the pending chain while the audio thread
    // splices at every block.
    constexpr int NODES = 5000;
    SeqEventList list;
    std::vector<SeqEventNode*> nodes;
    // All nodes are allocated before the thread starts, so only Insert and SplicePending run
    // against each other.
    for (int i = 0; i < NODES; ++i)
        nodes.push_back(NodeAt(i));
    std::atomic<bool> done{false};
    std::thread splicer(
        [&]
        {
            while (!done.load())
                list.SplicePending();
            // A node may arrive after the loop's last splice. The flag is set after the last
            // insert, so one more splice collects whatever is left.
            list.SplicePending();
        });
    for (SeqEventNode* node : nodes)
        list.Insert(node, true);
    done.store(true);
    // The list is read only after the join, when no other thread touches it.
    splicer.join();

    ASSERT_EQ(list.Count(), NODES);
    int expected = 0;
    for (SeqEventNode* node = list.Head(); node != nullptr; node = node->next)
    {
        // Each node's time is its insertion number, so a lost, repeated or reordered node breaks
        // the sequence even if the count is right.
        ASSERT_EQ(node->time, expected);
        ++expected;
    }
    EXPECT_EQ(expected, NODES);
}
