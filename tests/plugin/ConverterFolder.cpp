// The plug-in module started inside this test program looks for the
// converter library beside the program; it lives beside the plug-in
// library instead, so every test here points the module at that folder.
#include "engine/content/ConverterLibrary.h"

#include <gtest/gtest.h>

namespace
{
class ConverterFolder : public ::testing::Environment
{
public:
    void SetUp() override { ConverterLibrary::SetFolder(QUAVERLY_ZCONVERT_DIR); }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new ConverterFolder);
} // namespace
