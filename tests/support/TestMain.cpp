// The main of every test executable: GoogleTest in a private home folder
// (PrivateHome.h), plus a listener that fails a test which allocated on a
// thread inside a real-time scope.
#include "tests/support/AllocTrap.h"
#include "tests/support/PrivateHome.h"

#include <gtest/gtest.h>

namespace
{
// GoogleTest calls OnTestEnd on listeners in reverse order of registration, so
// this one runs before the result printer and its failure counts for the test.
class RealtimeAllocationListener : public testing::EmptyTestEventListener
{
public:
    void OnTestStart(const testing::TestInfo&) override { countAtStart = testsupport::RealtimeAllocationCount(); }

    void OnTestEnd(const testing::TestInfo&) override
    {
        size_t count = testsupport::RealtimeAllocationCount();
        if (count != countAtStart)
            ADD_FAILURE() << (count - countAtStart) << " allocation(s) on a real-time thread, the last of "
                          << testsupport::LastRealtimeAllocationSize() << " bytes";
    }

private:
    size_t countAtStart = 0;
};
} // namespace

int main(int argc, char** argv)
{
    testsupport::UsePrivateHome();
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::UnitTest::GetInstance()->listeners().Append(new RealtimeAllocationListener);
    return RUN_ALL_TESTS();
}
