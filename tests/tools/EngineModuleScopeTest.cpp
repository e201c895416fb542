#include "tools/common/EngineModuleScope.h"

#include "engine/base/MemoryPool.h"
#include "engine/base/RecordList.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
struct Record : RecordTail<Record>
{
    int32_t payload = 0;
};
} // namespace

// A tool's scope makes the process-wide pools that engines draw on when no
// one has, and takes them down again at its end; pools someone else made are
// left to their maker.
TEST(EngineModuleScope, MakesTheProcessPoolsOnlyWhenMissing)
{
    ASSERT_EQ(objectMemoryPool, nullptr);
    ASSERT_EQ(sampleMemoryPool, nullptr);
    {
        EngineModuleScope scope(EngineModuleSet::ENGINE);
        EXPECT_TRUE(scope.Ready());
        ASSERT_NE(objectMemoryPool, nullptr);
        ASSERT_NE(sampleMemoryPool, nullptr);
        // Record chunks come out of the object pool's chunk, not a mapping
        // of their own.
        const uint64_t before = objectMemoryPool->GetTotalSize();
        RecordList<Record> records;
        ASSERT_TRUE(records.Resize(1000));
        EXPECT_EQ(objectMemoryPool->GetTotalSize(), before);
        EXPECT_EQ(objectMemoryPool->Verify(), "");
    }
    EXPECT_EQ(objectMemoryPool, nullptr);
    EXPECT_EQ(sampleMemoryPool, nullptr);

    ASSERT_TRUE(CreateGlobalMemoryPools());
    MemoryPool* objects = objectMemoryPool;
    MemoryPool* samples = sampleMemoryPool;
    {
        EngineModuleScope scope(EngineModuleSet::ENGINE);
        EXPECT_EQ(objectMemoryPool, objects);
        EXPECT_EQ(sampleMemoryPool, samples);
    }
    EXPECT_EQ(objectMemoryPool, objects);
    EXPECT_EQ(sampleMemoryPool, samples);
    ReleaseGlobalMemoryPools();
}
