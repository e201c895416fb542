/*
 * Snapshots are tested against forms the fixture makes itself: an outer form with two sub-forms,
 * and a content form for each. They are serialised to bytes and registered as FRM resources of the
 * current module, so the code under test loads them by id. The tests then run the command line and
 * check its exit codes and PNG pixels, or load a form directly and send it mouse presses. Controls
 * come from a registry shared by the process, which is why it is emptied before and after each
 * test.
 */
#include "tools/snapshot/SnapshotProgram.h"

#include "tests/support/TempDir.h"

#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"

#include "gp/src/Common/GP_MemoryDataStream.h"
#include "uia/src/UIA_Events.h"

#include "platform/image/PF_Png.h"
#include "platform/kernel/PF_Module.h"
#include "platform/resources/PF_Resources.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace
{
using snapshotprogram::ExitCode;

// The ids are narrowed to uint16_t when registered, so they must stay at or below 65535.
constexpr uint32_t OUTER = 4701;
constexpr uint32_t LEFT_CONTENT = 4702;
constexpr uint32_t RIGHT_CONTENT = 4703;
constexpr uint32_t BACKGROUND = 0xFF203040;
constexpr uint32_t LEFT_COLOUR = 0xFF00FF00;
constexpr uint32_t RIGHT_COLOUR = 0xFF0000FF;
const GP_Rect LEFT_SUB{10, 10, 60, 40};
const GP_Rect RIGHT_SUB{100, 20, 180, 90};

// A control that draws nothing and counts the presses that reach it.
class Marker : public Control_Kelt
{
public:
    // Static because the form loader creates the instances through the registry, leaving a test no
    // pointer to ask; SetUp puts it back to 0.
    static int presses;
    bool OnEvent(uint32_t id, void* param) override
    {
        if (id == UIA_Event::MOUSE_BUTTON)
        {
            ++presses;
            return true;
        }
        return Control_Kelt::OnEvent(id, param);
    }
};
int Marker::presses = 0;

// Copies the bytes out because the stream is local, and takes the length from the write position,
// so unused buffer space is left out.
std::vector<uint8_t> Bytes(const Form_Kelt& form)
{
    GP_MemoryDataStream s;
    EXPECT_TRUE(s.OpenOwned(GP_Stream::WRITE, 0, 1024));
    EXPECT_TRUE(form.Write(s));
    const unsigned char* data = s.GetMemoryStream().GetBuffer();
    return std::vector<uint8_t>(data, data + s.GetMemoryStream().Tell());
}

// The marker covers the whole form, so a press anywhere inside is counted, and as it draws nothing
// the background colour is what the snapshot shows.
std::vector<uint8_t> Content(uint32_t colour, int32_t w, int32_t h)
{
    Form_Kelt form;
    form.SetSize({w, h});
    form.GetBackground().SetColour(colour);
    auto* marker = new Marker;
    marker->SetTypeName("Marker");
    marker->SetId(1);
    marker->SetRect({0, 0, w, h});
    form.AddControl(marker);
    return Bytes(form);
}

// The sub-forms name their contents by form id alone, so the colours appear only if those ids are
// resolved while loading.
std::vector<uint8_t> Outer()
{
    Form_Kelt form;
    form.SetSize({200, 100});
    form.GetBackground().SetColour(BACKGROUND);
    int32_t id = 1;
    for (auto [rect, frm] : {std::pair{LEFT_SUB, LEFT_CONTENT}, std::pair{RIGHT_SUB, RIGHT_CONTENT}})
    {
        auto* sub = new SubFormControl_Kelt;
        sub->SetTypeName("SubForm");
        sub->SetId(id++);
        sub->SetRect(rect);
        sub->SetFormId(static_cast<int32_t>(frm));
        form.AddControl(sub);
    }
    return Bytes(form);
}

class SnapshotProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        Control_Kelt::ClearRegistry();
        Control_Kelt::RegisterType("Marker", [] { return static_cast<Control_Kelt*>(new Marker); });
        // Each content is as large as its sub-form, 50 by 30 and 80 by 70, so it fills the
        // rectangle exactly. The entries below point into these buffers, so records must be
        // complete first and stay unchanged afterwards.
        records = {Outer(), Content(LEFT_COLOUR, LEFT_SUB.Width(), LEFT_SUB.Height()),
                   Content(RIGHT_COLOUR, RIGHT_SUB.Width(), RIGHT_SUB.Height())};
        const uint32_t ids[] = {OUTER, LEFT_CONTENT, RIGHT_CONTENT};
        for (size_t i = 0; i < 3; ++i)
            entries.push_back(platform::ResourceEntry{"FRM", static_cast<uint16_t>(ids[i]), records[i].data(),
                                                      records[i].size()});
        registrar = std::make_unique<platform::ResourceRegistrar>(platform::CurrentModule(), entries.data(),
                                                                  entries.size());
        Marker::presses = 0;
    }
    void TearDown() override { Control_Kelt::ClearRegistry(); }

    ExitCode Run(std::vector<std::string> args)
    {
        out.str("");
        err.str("");
        return snapshotprogram::RunSnapshotProgram(args, out, err);
    }

    // Declaration order matters: members are destroyed in reverse, so the registrar goes before
    // the entries and bytes it was given.
    std::vector<std::vector<uint8_t>> records;
    std::vector<platform::ResourceEntry> entries;
    std::unique_ptr<platform::ResourceRegistrar> registrar;
    testsupport::TempDir temp;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(SnapshotProgram, PngShowsTheBackgroundAndEachSubFormsContent)
{
    const std::string png = (temp.Path() / "outer.png").string();
    ASSERT_EQ(Run({"--frm", std::to_string(OUTER), png}), ExitCode::OK) << err.str();
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(platform::ReadPng(png, width, height, pixels));
    ASSERT_EQ(width, 200);
    ASSERT_EQ(height, 100);
    int32_t wrong = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            const uint32_t expected = LEFT_SUB.Contains(x, y)    ? LEFT_COLOUR
                                      : RIGHT_SUB.Contains(x, y) ? RIGHT_COLOUR
                                                                 : BACKGROUND;
            // Rows are stored one after another: pixel (150, 50) is at 50 * 200 + 150 = 10150 and
            // must have the right colour. Mismatches are counted so that a bad image gives one
            // failure, not up to 20000.
            if (pixels[static_cast<size_t>(y) * width + x] != expected)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(SnapshotProgram, PressInsideASubFormReachesItsContentsControl)
{
    snapshotprogram::FormSnapshot snapshot;
    std::string error;
    ASSERT_TRUE(snapshot.Load(OUTER, 0, 0, error)) << error;
    snapshot.Tick();
    UIA_MouseButtonEvent press{RIGHT_SUB.left + 5, RIGHT_SUB.top + 5, 0, 1, 1};
    EXPECT_TRUE(snapshot.Window().HandleEvent(UIA_Event::MOUSE_BUTTON, &press));
    EXPECT_EQ(Marker::presses, 1);
    // x = 90 lies between the sub-forms, which end at 60 and start at 100, so no marker is hit and
    // the press stays unhandled.
    UIA_MouseButtonEvent outside{90, 5, 0, 1, 1};
    EXPECT_FALSE(snapshot.Window().HandleEvent(UIA_Event::MOUSE_BUTTON, &outside));
    EXPECT_EQ(Marker::presses, 1);
}

TEST_F(SnapshotProgram, BadCommandLinesAndMissingFormsAreRefused)
{
    const std::string png = (temp.Path() / "x.png").string();
    EXPECT_EQ(Run({png}), ExitCode::USAGE);
    EXPECT_EQ(Run({"--frm", "x", png}), ExitCode::USAGE);
    // Form 5 is not registered by the fixture either, so USAGE rather than LOAD_FAILED shows that
    // the option pair is refused first.
    EXPECT_EQ(Run({"--frm", "5", "--pm", "1", png}), ExitCode::USAGE);
    EXPECT_EQ(Run({"--frm", "4799", png}), ExitCode::LOAD_FAILED);
    EXPECT_NE(err.str().find("there is no FRM 4799"), std::string::npos) << err.str();
    // The form itself loads; the directory "no" was never created, so only the output can fail.
    EXPECT_EQ(Run({"--frm", std::to_string(OUTER), (temp.Path() / "no" / "x.png").string()}),
              ExitCode::BAD_OUTPUT);
}

TEST_F(SnapshotProgram, AboutDialogIsDrawnWithItsFirstPage)
{
    const std::string png = (temp.Path() / "about.png").string();
    ASSERT_EQ(Run({"--dialog", "about", png}), ExitCode::OK) << err.str();
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(platform::ReadPng(png, width, height, pixels));
    ASSERT_EQ(width, 482);
    ASSERT_EQ(height, 362);
    auto at = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * width + x]; };
    EXPECT_EQ(at(2, 2), 0xFF2A2418u) << "the header";
    EXPECT_EQ(at(12, 38), 0xFF1E1A12u) << "the first page, in the page area";
    // An unknown dialog name, a dialog combined with the gallery, and a missing output path are
    // each usage errors.
    EXPECT_EQ(Run({"--dialog", "options-of-nothing", png}), ExitCode::USAGE);
    EXPECT_EQ(Run({"--dialog", "about", "--gallery", png}), ExitCode::USAGE);
    EXPECT_EQ(Run({"--dialog", "about"}), ExitCode::USAGE);
}

} // namespace
