/*
 * Checks region arithmetic in two ways: small cases with the exact rectangles expected, and random
 * ones compared pixel by pixel with bitmaps. A region is either a plain box without a node list or
 * a list of rectangles ordered in horizontal strips. ExpectWellFormed checks that form, while
 * Paint and ExpectSameArea check the area covered. List nodes come from a shared pool, which must
 * be acquired before regions are combined and released after they are gone.
 */
#include "gp/src/Common/GP_Region.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

namespace platform
{
// googletest finds this by argument-dependent lookup, so it has to stand in the namespace of Rect.
void PrintTo(const Rect& r, std::ostream* os)
{
    *os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}
} // namespace platform

namespace
{
// Holds the node pool for the test's lifetime, as the GUI library does.
class Region : public testing::Test
{
protected:
    // A failed ASSERT here makes googletest skip the test body, so no test runs without the pool.
    void SetUp() override { ASSERT_TRUE(GP_AcquireRegionNodePool()); }
    void TearDown() override { GP_ReleaseRegionNodePool(); }
};

// Right and bottom are exclusive: R(0, 0, 10, 10) covers the pixels 0 to 9 each way.
GP_Rect R(int32_t l, int32_t t, int32_t r, int32_t b)
{
    return GP_Rect{l, t, r, b};
}

// Copies the list for comparison. A region that is just a box has no list and gives an empty
// vector, so such results are checked through GetBounds instead.
std::vector<GP_Rect> Nodes(const GP_Region& region)
{
    std::vector<GP_Rect> nodes;
    for (const GP_RegionNode* n = region.GetHead(); n != nullptr; n = n->next)
        nodes.push_back(R(n->left, n->top, n->right, n->bottom));
    return nodes;
}

// The region built as the union of the rectangles, one at a time.
void Build(GP_Region& region, const std::vector<GP_Rect>& rects)
{
    region.SetEmpty();
    for (const GP_Rect& r : rects)
    {
        GP_Region piece(r);
        // The region is operand and result at once, which Union has to support. With no rectangles
        // at all the region stays empty.
        GP_Region::Union(region, region, piece);
    }
}

// Checks the form a region must keep after any operation: list links and
// count agree, strips are sorted and disjoint, touching strips differ, and
// the box is the smallest one around the nodes (zero when empty).
void ExpectWellFormed(const GP_Region& region)
{
    const GP_RegionNode* head = region.GetHead();
    // No list means either an empty region or a plain box. The count is 0 in both cases, and an
    // empty region must have an all-zero box, not just one without area.
    if (head == nullptr)
    {
        EXPECT_EQ(region.GetCount(), 0);
        if (region.GetBounds().IsEmpty())
        {
            EXPECT_EQ(region.GetBounds(), GP_Rect{});
        }
        return;
    }
    EXPECT_EQ(head->prev, nullptr);
    int32_t count = 0;
    // Grows node by node and must equal the stored bounds at the end.
    GP_Rect box{head->left, head->top, head->right, head->bottom};
    const GP_RegionNode* prevStrip = nullptr;
    const GP_RegionNode* strip = head;
    // Each turn handles one strip: the inner loop walks the nodes that share its top and leaves n
    // on the first node of the next strip, or null at the end.
    while (strip != nullptr)
    {
        const GP_RegionNode* n = strip;
        const GP_RegionNode* last = nullptr;
        for (; n != nullptr && n->top == strip->top; n = n->next)
        {
            ++count;
            EXPECT_LT(n->left, n->right);
            EXPECT_LT(n->top, n->bottom);
            EXPECT_EQ(n->bottom, strip->bottom) << "one strip, one bottom";
            if (last != nullptr)
            {
                EXPECT_EQ(n->prev, last);
                // Strictly less: rectangles from 0 to 10 and from 10 to 20 in one strip should
                // have become a single one from 0 to 20.
                EXPECT_LT(last->right, n->left) << "rectangles of a strip neither overlap nor touch";
            }
            box = R(std::min(box.left, n->left), std::min(box.top, n->top), std::max(box.right, n->right),
                    std::max(box.bottom, n->bottom));
            last = n;
        }
        if (prevStrip != nullptr)
        {
            EXPECT_LE(prevStrip->bottom, strip->top) << "strips do not overlap";
            // A gap between strips is allowed; only strips that touch have to differ.
            if (prevStrip->bottom == strip->top)
            {
                bool same = true;
                const GP_RegionNode* p = prevStrip;
                const GP_RegionNode* c = strip;
                // Walks both strips side by side. They are equal only if all edges match and both
                // run out together, which the next statement checks; two nodes above one node
                // therefore count as different.
                for (; p != strip && c != n; p = p->next, c = c->next)
                    same = same && p->left == c->left && p->right == c->right;
                same = same && p == strip && c == n;
                EXPECT_FALSE(same) << "touching strips with equal edges are merged";
            }
        }
        prevStrip = strip;
        strip = n;
        if (n == nullptr)
        {
            EXPECT_EQ(region.GetTail(), last);
        }
    }
    EXPECT_EQ(region.GetCount(), count);
    EXPECT_EQ(region.GetBounds(), box);
}

// Side of the square test area. The random rectangles stay within it, so no part of them escapes
// the comparison.
constexpr int GRID = 24;

// Reference picture of a region, addressed as row, then column.
struct Bitmap
{
    bool px[GRID][GRID] = {};
};

Bitmap Paint(const GP_Region& region)
{
    Bitmap bm;
    region.ForEachRect(
        [&](const GP_Rect& r)
        {
            // Clips to the grid, so a rectangle that reaches to 30 is painted up to pixel 23
            // without writing outside the array.
            for (int y = std::max(r.top, 0); y < std::min(r.bottom, GRID); ++y)
                for (int x = std::max(r.left, 0); x < std::min(r.right, GRID); ++x)
                    bm.px[y][x] = true;
        });
    return bm;
}

// The ASSERT leaves only this helper at the first wrong pixel; the calling test goes on unless it
// checks for failures itself.
void ExpectSameArea(const Bitmap& expected, const GP_Region& region)
{
    Bitmap got = Paint(region);
    for (int y = 0; y < GRID; ++y)
        for (int x = 0; x < GRID; ++x)
            ASSERT_EQ(got.px[y][x], expected.px[y][x]) << "pixel " << x << "," << y;
}
} // namespace

// Covers merging in both directions: along a strip, and between two strips with equal edges.
TEST_F(Region, TouchingRectanglesMergeIntoOneNode)
{
    struct Case
    {
        GP_Rect a, b, merged;
    };
    const Case cases[] = {
        {R(0, 0, 10, 10), R(10, 0, 20, 10), R(0, 0, 20, 10)}, // side by side
        {R(0, 0, 10, 10), R(0, 10, 10, 20), R(0, 0, 10, 20)}, // one above the other
    };
    for (const Case& c : cases)
    {
        GP_Region a(c.a), b(c.b), u;
        GP_Region::Union(u, a, b);
        ASSERT_EQ(Nodes(u), std::vector<GP_Rect>{c.merged});
        EXPECT_EQ(u.GetBounds(), c.merged);
        ExpectWellFormed(u);
    }
}

TEST_F(Region, SubtractingTheMiddleLeavesFourNodesInThreeStrips)
{
    GP_Region outer(R(0, 0, 20, 20)), hole(R(5, 5, 15, 15)), ring;
    // The hole cuts the square at y 5 and 15. Above and below, the full width remains; between
    // them only 0 to 5 and 15 to 20 are left, hence two nodes in the middle strip.
    GP_Region::Subtract(ring, outer, hole);
    EXPECT_EQ(Nodes(ring),
              (std::vector<GP_Rect>{R(0, 0, 20, 5), R(0, 5, 5, 15), R(15, 5, 20, 15), R(0, 15, 20, 20)}));
    EXPECT_EQ(ring.GetBounds(), R(0, 0, 20, 20));
    ExpectWellFormed(ring);

    // Filling the hole again gives back the plain square.
    GP_Region::Union(ring, ring, hole);
    // With the gap closed all three strips run from 0 to 20, so they merge into one rectangle.
    EXPECT_TRUE(ring.IsPlain());
    EXPECT_EQ(ring.GetBounds(), R(0, 0, 20, 20));
}

// Results may overwrite their operands, so an operation must not destroy input it still has to
// read. Each part works on a copy of the ring to keep the original for comparison.
TEST_F(Region, OperandsMayBeTheResult)
{
    GP_Region ring;
    GP_Region outer(R(0, 0, 20, 20)), hole(R(5, 5, 15, 15));
    GP_Region::Subtract(ring, outer, hole);

    GP_Region a;
    ring.CopyTo(a);
    GP_Region extra(R(18, 18, 30, 30));
    GP_Region::Union(a, a, extra); // result is a
    Bitmap expected = Paint(ring);
    // The added rectangle reaches to 30, but the bitmap ends at 24, so only that part is painted.
    for (int y = 18; y < 24; ++y)
        for (int x = 18; x < 24; ++x)
            expected.px[y][x] = true;
    ExpectSameArea(expected, a);
    ExpectWellFormed(a);

    GP_Region b;
    ring.CopyTo(b);
    // Here the result is the second operand. The two overlap only in the corner from 18 to 20,
    // within the bottom strip of the ring.
    GP_Region::Intersect(b, extra, b); // result is b
    EXPECT_TRUE(b.IsPlain());
    EXPECT_EQ(b.GetBounds(), R(18, 18, 20, 20));

    GP_Region self;
    ring.CopyTo(self);
    // All three arguments are one object, and nothing may remain, neither nodes nor box.
    GP_Region::Subtract(self, self, self);
    EXPECT_TRUE(self.IsEmpty());
    EXPECT_EQ(self.GetBounds(), GP_Rect{});
    EXPECT_EQ(self.GetCount(), 0);

    GP_Region same;
    GP_Region::Intersect(same, ring, ring);
    EXPECT_EQ(Nodes(same), Nodes(ring));
}

// When the boxes alone settle the answer, the result is a plain box and no nodes are made.
TEST_F(Region, BoxAnswersNeedNoList)
{
    GP_Region a(R(0, 0, 10, 10)), b(R(5, 5, 20, 20)), touching(R(10, 0, 20, 10)), empty, r;

    GP_Region::Intersect(r, a, b);
    EXPECT_EQ(r.GetHead(), nullptr) << "two plain rectangles meet in a plain rectangle";
    EXPECT_EQ(r.GetBounds(), R(5, 5, 10, 10));

    // The two share the edge at x 10, which is outside the first rectangle, so they have no pixel
    // in common.
    GP_Region::Intersect(r, a, touching);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(r.GetBounds(), GP_Rect{});

    GP_Region::Union(r, a, empty);
    EXPECT_EQ(r.GetBounds(), a.GetBounds());
    EXPECT_EQ(r.GetHead(), nullptr);

    GP_Region big(R(0, 0, 100, 100)), inner;
    // Gives the second operand a real node list, which the union with the larger box must make
    // unnecessary.
    GP_Region::Subtract(inner, GP_Region(R(10, 10, 50, 50)), GP_Region(R(20, 20, 30, 30)));
    GP_Region::Union(r, big, inner);
    EXPECT_EQ(r.GetBounds(), R(0, 0, 100, 100));
    EXPECT_EQ(r.GetHead(), nullptr) << "a plain rectangle around the other operand is the answer";

    // The boxes lie apart, so nothing is taken away and the first operand comes back as it was.
    GP_Region::Subtract(r, a, GP_Region(R(50, 50, 60, 60)));
    EXPECT_EQ(r.GetBounds(), a.GetBounds());
    EXPECT_EQ(r.GetHead(), nullptr);
}

// A rectangle that spans strips must be covered in each one. From 1 to 4 across and 1 to 19 down,
// all three strips cover it, so it is INSIDE. From 10 to 12 across and 2 to 10 down, the top strip
// covers it to y 5 and the rest is hole, so it is PARTLY.
TEST_F(Region, ClassifiesRectangles)
{
    GP_Region outer(R(0, 0, 20, 20)), hole(R(5, 5, 15, 15)), ring;
    GP_Region::Subtract(ring, outer, hole);
    GP_Region plain(R(0, 0, 10, 10));

    struct Case
    {
        const GP_Region* region;
        GP_Rect rect;
        int32_t expected;
    };
    const Case cases[] = {
        {&ring, R(3, 3, 3, 8), GP_Region::OUTSIDE},     // empty rectangle
        {&ring, R(6, 6, 14, 14), GP_Region::OUTSIDE},   // in the hole
        {&ring, R(1, 6, 4, 14), GP_Region::INSIDE},     // inside one node of the middle strip
        {&ring, R(1, 1, 19, 4), GP_Region::INSIDE},     // inside the top strip
        {&ring, R(2, 6, 18, 8), GP_Region::PARTLY},     // across the gap of the middle strip
        {&ring, R(1, 1, 4, 19), GP_Region::INSIDE},     // down the left side through three strips
        {&ring, R(10, 2, 12, 10), GP_Region::PARTLY},   // from the top strip into the hole
        {&ring, R(30, 30, 40, 40), GP_Region::OUTSIDE}, // beyond the box
        {&plain, R(2, 2, 8, 8), GP_Region::INSIDE},     {&plain, R(5, 5, 15, 15), GP_Region::PARTLY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.region->ClassifyRect(c.rect), c.expected)
            << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;

    GP_Region empty;
    EXPECT_EQ(empty.ClassifyRect(R(0, 0, 5, 5)), GP_Region::OUTSIDE);
}

TEST_F(Region, OffsetMovesEveryNodeAndTheBox)
{
    GP_Region outer(R(0, 0, 20, 20)), hole(R(5, 5, 15, 15)), ring;
    GP_Region::Subtract(ring, outer, hole);
    // Nodes and box must move together: the top node (0,0)-(20,5) becomes (3,-2)-(23,3), so
    // negative coordinates have to work.
    ring.Offset(3, -2);
    EXPECT_EQ(Nodes(ring),
              (std::vector<GP_Rect>{R(3, -2, 23, 3), R(3, 3, 8, 13), R(18, 3, 23, 13), R(3, 13, 23, 18)}));
    EXPECT_EQ(ring.GetBounds(), R(3, -2, 23, 18));

    GP_Region empty;
    // An empty region must keep its zero box; shifting it would give an empty box that no longer
    // equals GP_Rect{}.
    empty.Offset(5, 5);
    EXPECT_EQ(empty.GetBounds(), GP_Rect{});
}

TEST_F(Region, CopyReusesTheDestinationsNodes)
{
    GP_Region six;
    // Gaps of two pixels both ways keep these apart, so they form two strips of three nodes and
    // nothing merges.
    Build(six, {R(0, 0, 2, 2), R(4, 0, 6, 2), R(8, 0, 10, 2), R(0, 4, 2, 6), R(4, 4, 6, 6), R(8, 4, 10, 6)});
    ASSERT_EQ(six.GetCount(), 6);
    GP_Region ring;
    GP_Region::Subtract(ring, GP_Region(R(0, 0, 20, 20)), GP_Region(R(5, 5, 15, 15)));

    GP_Region d;
    six.CopyTo(d);
    // Kept only to compare addresses: the same head after the second copy shows that the nodes
    // were reused.
    const GP_RegionNode* firstNode = d.GetHead();
    ring.CopyTo(d); // four of the six nodes are reused, two go back
    EXPECT_EQ(d.GetHead(), firstNode);
    EXPECT_EQ(Nodes(d), Nodes(ring));
    EXPECT_EQ(d.GetBounds(), ring.GetBounds());
    ExpectWellFormed(d);

    GP_Region plain(R(1, 1, 3, 3));
    // Copying a plain box over a region with nodes must drop the old list as well.
    plain.CopyTo(d);
    EXPECT_EQ(d.GetHead(), nullptr);
    EXPECT_EQ(d.GetBounds(), R(1, 1, 3, 3));

    GP_Region moved;
    // The nodes change owner, and the source is left empty with a zero box.
    moved.MoveFrom(six);
    EXPECT_EQ(moved.GetCount(), 6);
    EXPECT_TRUE(six.IsEmpty());
    EXPECT_EQ(six.GetBounds(), GP_Rect{});
}

// Every operation, on random regions of a small grid, covers exactly the
// pixels the same operation on bitmaps gives, and keeps the strip form.
TEST_F(Region, OperationsAgreeWithPixelSets)
{
    // A fixed seed gives the same engine output in each run, so a failing round can be repeated.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> coord(0, GRID - 1);
    std::uniform_int_distribution<int> pieces(0, 5);
    auto randomRects = [&]()
    {
        std::vector<GP_Rect> rects;
        // May be 0, which brings empty operands into the test as well.
        int n = pieces(rng);
        for (int i = 0; i < n; ++i)
        {
            int x0 = coord(rng), x1 = coord(rng), y0 = coord(rng), y1 = coord(rng);
            // Sorting the corners and adding 1 to the far edges gives at least one pixel: 23 and
            // 23 become the range 23 to 24, the edge of the grid.
            rects.push_back(
                R(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1));
        }
        return rects;
    };
    for (int round = 0; round < 400; ++round)
    {
        GP_Region a, b;
        Build(a, randomRects());
        Build(b, randomRects());
        ExpectWellFormed(a);
        // Painted before the operations, so the expected pictures depend only on the operands.
        Bitmap pa = Paint(a), pb = Paint(b);

        Bitmap u, s, i;
        for (int y = 0; y < GRID; ++y)
            for (int x = 0; x < GRID; ++x)
            {
                u.px[y][x] = pa.px[y][x] || pb.px[y][x];
                s.px[y][x] = pa.px[y][x] && !pb.px[y][x];
                i.px[y][x] = pa.px[y][x] && pb.px[y][x];
            }

        // The same result object serves all three operations, so each must fully replace what the
        // one before left in it.
        GP_Region r;
        GP_Region::Union(r, a, b);
        ExpectSameArea(u, r);
        ExpectWellFormed(r);
        GP_Region::Subtract(r, a, b);
        ExpectSameArea(s, r);
        ExpectWellFormed(r);
        GP_Region::Intersect(r, a, b);
        ExpectSameArea(i, r);
        ExpectWellFormed(r);

        // ClassifyRect agrees with the pixels of a random rectangle.
        int x0 = coord(rng), x1 = coord(rng), y0 = coord(rng), y1 = coord(rng);
        GP_Rect q = R(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1);
        // Counts covered and uncovered pixels of the rectangle; it is never empty, so at least one
        // count is above zero.
        int in = 0, out = 0;
        for (int y = q.top; y < q.bottom; ++y)
            for (int x = q.left; x < q.right; ++x)
                (pa.px[y][x] ? in : out)++;
        int32_t expected = in == 0 ? GP_Region::OUTSIDE : out == 0 ? GP_Region::INSIDE : GP_Region::PARTLY;
        ASSERT_EQ(a.ClassifyRect(q), expected) << "round " << round;
        // Failures inside the helpers do not end this test, so it stops itself after the first bad
        // round instead of repeating the report for the rest.
        if (HasFailure())
            return;
    }
}

// Uses TEST and not the fixture, whose SetUp would already have acquired the pool.
TEST(RegionNodePool, ReleaseWithoutAcquireDoesNothing)
{
    GP_ReleaseRegionNodePool();
    ASSERT_TRUE(GP_AcquireRegionNodePool());
    {
        // The inner block destroys the regions, which hand back their nodes, before the pool is
        // released.
        GP_Region ring;
        GP_Region::Subtract(ring, GP_Region(R(0, 0, 20, 20)), GP_Region(R(5, 5, 15, 15)));
        EXPECT_EQ(ring.GetCount(), 4);
    }
    GP_ReleaseRegionNodePool();
    GP_ReleaseRegionNodePool(); // one too many: ignored
    // The extra release must leave no trace: the pool can be acquired again and still supplies
    // nodes.
    ASSERT_TRUE(GP_AcquireRegionNodePool());
    {
        GP_Region ring;
        GP_Region::Subtract(ring, GP_Region(R(0, 0, 20, 20)), GP_Region(R(5, 5, 15, 15)));
        EXPECT_EQ(ring.GetCount(), 4);
    }
    GP_ReleaseRegionNodePool();
}
