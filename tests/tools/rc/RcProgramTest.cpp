/*
 * Runs the resource compiler's command line inside the test process and checks exit codes, the two
 * text streams and the files left in a temporary folder. RunRc collects all results of a run, so a
 * test can compare success, source faults, usage errors and an unusable output folder in the same
 * way.
 */
#include "tools/rc/RcProgram.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace
{
struct RcRun
{
    rc::ExitCode code;
    std::string out;
    std::string err;
};

RcRun RunRc(const std::vector<std::string>& args)
{
    std::ostringstream out;
    std::ostringstream err;
    const rc::ExitCode code = rc::RunRcProgram(args, out, err);
    return RcRun{code, out.str(), err.str()};
}

// PM 2 lists the one picture defined above it, so a good run yields two resources.
const char* SOURCE = "PICTURE 4 size=3x2 background=0xFF000000\n"
                     "PM 2 pictures=4\n";
} // namespace

TEST(RcProgram, WritesEachResourceTheManifestAndTheDependencies)
{
    testsupport::TempDir dir;
    const std::string source = dir.WriteFile("ui.qres", SOURCE).string();
    const std::string out = (dir / "out").string();
    const std::string depfile = (dir / "out.d").string();
    RcRun run = RunRc({"-o", out, "--depfile", depfile, source});
    ASSERT_EQ(run.code, rc::ExitCode::OK) << run.err;
    EXPECT_EQ(run.out, "2 resources written to " + out + "\n");
    const std::string tga = testsupport::ReadFileBytes(dir / "out" / "PICTURE_4.tga");
    // An 18 byte TGA header plus 3x2 pixels of 4 bytes makes 42 bytes.
    EXPECT_EQ(tga.size(), 18u + 3 * 2 * 4);
    // The 8 bytes are fixed and 37 go to each listed picture, so one picture gives 45.
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "out" / "PM_2.bin").size(), 8u + 37u);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "out" / "resources.txt"),
              "PICTURE|4|" + out + "/PICTURE_4.tga\nPM|2|" + out + "/PM_2.bin\n");
    const std::string rule = testsupport::ReadFileBytes(depfile);
    // rfind with position 0 can match only at the start, so the rule must begin with the manifest
    // as its target.
    EXPECT_EQ(rule.rfind(out + "/resources.txt:", 0), 0u) << rule;
    EXPECT_NE(rule.find(source), std::string::npos) << rule;

    // A source with a fault writes nothing and says where.
    std::filesystem::remove_all(out);
    const std::string broken = dir.WriteFile("broken.qres", "PICTURE 4 size=3x2\nPM 2 pictures=5\n").string();
    run = RunRc({"-o", out, broken});
    EXPECT_EQ(run.code, rc::ExitCode::FAULTS);
    // The whole error stream is compared, so a second message would fail the test too.
    EXPECT_EQ(run.err, broken + ":2: error: PM 2 lists PICTURE 5, which is not defined\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    run = RunRc({"--check", source});
    EXPECT_EQ(run.code, rc::ExitCode::OK);
    EXPECT_EQ(run.out, "2 resources checked\n");
}

TEST(RcProgram, BadCommandLinesAndUnreadableSources)
{
    testsupport::TempDir dir;
    const std::string source = dir.WriteFile("ui.qres", SOURCE).string();
    // A source alone is a usage error: the run also needs -o or --check.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {source}, {"-o"}, {"-o", "x", "--face", "sans"}, {"--frobnicate", source}})
    {
        const RcRun run = RunRc(args);
        EXPECT_EQ(run.code, rc::ExitCode::USAGE) << run.err;
        EXPECT_NE(run.err.find("quaverly-rc [options] SOURCE.qres"), std::string::npos);
    }
    const RcRun help = RunRc({"--help"});
    EXPECT_EQ(help.code, rc::ExitCode::OK);
    EXPECT_EQ(help.out, rc::RcProgramUsage());
    const RcRun missing = RunRc({"--check", (dir / "none.qres").string()});
    EXPECT_EQ(missing.code, rc::ExitCode::FAULTS);
    EXPECT_NE(missing.err.find("none.qres:0: error: cannot read the source"), std::string::npos) << missing.err;
    // A folder that cannot be made.
    dir.WriteFile("file", "x");
    // The parent "file" is a regular file, so no folder can be created below it, whatever the
    // user's rights.
    const RcRun blocked = RunRc({"-o", (dir / "file" / "sub").string(), source});
    EXPECT_EQ(blocked.code, rc::ExitCode::BAD_OUTPUT) << blocked.err;
}
