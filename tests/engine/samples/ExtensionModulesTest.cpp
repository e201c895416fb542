/*
 * Exercises two optional modules in a setting where neither loads, then checks the text lines that
 * report their versions. A version that cannot be had is shown as a dash.
 */
#include "engine/samples/ExtensionModules.h"

#include <gtest/gtest.h>

TEST(ExtensionModules, WithoutTheLibrariesBothAnswerNotLoaded)
{
    EXPECT_FALSE(LoadStreamingModule());
    EXPECT_FALSE(LoadConvolutionModule());
    EXPECT_FALSE(StreamingModuleLoaded());
    EXPECT_FALSE(ConvolutionModuleLoaded());
    // The nines are a marker: a failed query must leave the caller's struct as it was.
    StreamingModuleVersion version{9, 9, 9};
    EXPECT_FALSE(GetStreamingModuleVersion(version));
    EXPECT_EQ(version.major, 9);
    EXPECT_STREQ(StreamingVersionText().CStr(), "QSX version: -");
    EXPECT_STREQ(ConvolutionVersionText().CStr(), "VOV version: -");
    // Unloading what was never loaded has to be harmless.
    UnloadStreamingModule();
    UnloadConvolutionModule();
    EXPECT_FALSE(StreamingModuleLoaded());
}

TEST(ExtensionModules, VersionLines)
{
    StreamingModuleVersion version{1, 12, 3};
    EXPECT_STREQ(FormatStreamingVersion(&version).CStr(), "QSX version: 1.12.3");
    EXPECT_STREQ(FormatStreamingVersion(nullptr).CStr(), "QSX version: -");
    EXPECT_STREQ(FormatConvolutionVersion("2.0.1 beta").CStr(), "VOV version: 2.0.1 beta");
    EXPECT_STREQ(FormatConvolutionVersion("").CStr(), "VOV version: -");
    EXPECT_STREQ(FormatConvolutionVersion(nullptr).CStr(), "VOV version: -");
}
