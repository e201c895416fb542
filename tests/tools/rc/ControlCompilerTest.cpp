/*
 * Compiles form source text and checks the result from both sides. One test passes a form with
 * eight kinds of control through Compile, takes the FRM record out of the outputs and has
 * Form_Kelt read it, so writer and reader must agree on each control's layout. The other gives the
 * compiler settings it must refuse and looks for the message, the line and an empty output list.
 * The fixture sets up the region node pool and the control registry, and reading the form back
 * relies on the types registered there.
 */
#include "tools/rc/ResourceCompiler.h"

#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "kelt/src/Controls/ShadeAreaControl_Kelt.h"
#include "kelt/src/Controls/TextEditControl_Kelt.h"
#include "kelt/src/Controls/ValueEditControl_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"
#include "kelt/src/Menus/ButtonMenu_Kelt.h"

#include "gp/src/Common/GP_MemoryDataStream.h"
#include "gp/src/Common/GP_Region.h"

#include <gtest/gtest.h>

namespace
{

std::string AllMessages(const rc::ResourceCompiler& compiler)
{
    std::string all;
    for (const std::string& m : compiler.GetDiagnostics().Messages())
        all += m + "\n";
    return all;
}

// The registry is static state of Control_Kelt, shared with other fixtures in the same program. It
// is cleared before registering and again afterwards, so types left by one test cannot answer for
// another.
class ControlCompiler : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs without the
        // pool.
        ASSERT_TRUE(GP_AcquireRegionNodePool());
        Control_Kelt::ClearRegistry();
        Kelt_RegisterControlTypes();
    }
    void TearDown() override
    {
        Control_Kelt::ClearRegistry();
        GP_ReleaseRegionNodePool();
    }
};

// PICTURE 5 is defined because levelmonitor 4 and selector 7 name it, and naming an undefined
// picture is a fault. Its height of 40 over 4 frames makes each frame 10 high, so the 10x10 fill
// exactly covers frame 0.
constexpr const char* SOURCE = R"(PICTURE 5 size=10x40 frames=4
    fill 0 0 10 10 0xFF808080
FRM 20 size=300x200
    label 1 rect=0,0,50,10 text="Name" panel=colour:0xFF102030 frame=3
    switch 2 rect=0,20,40,40 text="Go" mode=5 url="https://example.org" repeat=2,1 hover-frames=1
    buttonmenu 3 rect=0,50,60,70 items="Off,-,Low,High" show-selection=0
    levelmonitor 4 rect=0,80,10,90 picture=5 maximum=200 second-frames=1
    shadearea 5 rect=100,0,150,50 colour=0x80FF0000 layer=2
    valueedit 6 rect=100,60,160,80 kind=double range=-1.5,2.5e3 format="%.3lf" drag=log sensitivity=0.5 text-editing=1
    selector 7 rect=200,0,220,100 picture=5 range=-1,1 steps=200 drag=rotary endless=1 reset=3 default=0.5
    textedit 8 rect=200,120,290,190 text="hello" multiline=1 readonly=1 trim-spaces=1
)";

TEST_F(ControlCompiler, EveryControlIsWrittenWithItsOwnRecordAndReadsBack)
{
    rc::ResourceCompiler compiler;
    ASSERT_TRUE(compiler.AddSourceText(SOURCE, "controls.qres"));
    ASSERT_TRUE(compiler.Compile()) << AllMessages(compiler);
    std::vector<uint8_t> bytes;
    // PICTURE 5 is compiled in the same run, so the form is picked by type and id, not by its
    // place in the list.
    for (const rc::Output& o : compiler.GetOutputs())
        if (o.type == "FRM" && o.id == 20)
            bytes = o.bytes;
    ASSERT_FALSE(bytes.empty());
    GP_MemoryDataStream in;
    ASSERT_TRUE(in.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size())));
    Form_Kelt form;
    ASSERT_TRUE(form.Read(in));
    ASSERT_EQ(form.GetControls().size(), 8u) << "every entry was read by its registered type";

    // dynamic_cast yields null for a control of another class as well as for a null pointer, so
    // the next check covers both presence and type. ASSERT stops the test before a null is used.
    auto* label = dynamic_cast<LabelControl_Kelt*>(form.FindControl(1));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetPanel().GetText(), "Name");
    EXPECT_EQ(label->GetFrame(), 3);
    auto* link = dynamic_cast<SwitchControl_Kelt*>(form.FindControl(2));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetMode(), 5);
    EXPECT_EQ(link->GetWebAddress(), "https://example.org");
    auto* menu = dynamic_cast<ButtonMenu_Kelt*>(form.FindControl(3));
    ASSERT_NE(menu, nullptr);
    // The lone "-" counts as an entry of its own: Off, -, Low and High make 4.
    EXPECT_EQ(menu->GetMenu().GetItems().size(), 4u);
    EXPECT_FALSE(menu->GetShowSelection());
    EXPECT_FALSE(menu->IsToggle());
    auto* monitor = dynamic_cast<LevelMonitorControl_Kelt*>(form.FindControl(4));
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->GetPictureId(), 5u);
    EXPECT_EQ(monitor->GetMaximum(), 200u);
    auto* shade = dynamic_cast<ShadeAreaControl_Kelt*>(form.FindControl(5));
    ASSERT_NE(shade, nullptr);
    EXPECT_EQ(shade->GetColour(), 0x80FF0000u);
    EXPECT_EQ(shade->GetLayer(), 2u);
    auto* edit = dynamic_cast<ValueEditControl_Kelt*>(form.FindControl(6));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetKind(), Value_Kelt::KIND_DOUBLE);
    EXPECT_EQ(edit->GetMinimum().ToDouble(), -1.5);
    // The source writes 2.5e3, so exponents are accepted in a range. Exact comparison works here
    // because -1.5, 2500 and the 0.5 checked below all have exact binary forms.
    EXPECT_EQ(edit->GetMaximum().ToDouble(), 2500.0);
    EXPECT_EQ(edit->GetFormat(), "%.3lf");
    auto* knob = dynamic_cast<SelectorControl_Kelt*>(form.FindControl(7));
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->GetStepCount(), 200u);
    // The word rotary is stored in the record as the number 2.
    EXPECT_EQ(knob->GetDragMode(), 2u);
    EXPECT_TRUE(knob->IsEndless());
    EXPECT_EQ(knob->GetDefaultValue(), 0.5f);
    auto* text = dynamic_cast<TextEditControl_Kelt*>(form.FindControl(8));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), "hello");
    EXPECT_TRUE(text->IsMultiLine());
}

TEST_F(ControlCompiler, SettingsThatCannotWorkFailTheBuild)
{
    // Each message is a fragment to be found in the output. A format must hold exactly one
    // conversion of the right class, so "%d of %d" fails for kind=int although each half would
    // fit. Without kind= the format is judged as floating.
    const struct
    {
        const char* command;
        const char* message;
    } cases[] = {
        {"levelmonitor 1 rect=0,0,1,1 maximum=0", "levelmonitor maximum must be 1 or more"},
        {"selector 1 rect=0,0,1,1 steps=0", "selector steps must be 1 or more"},
        {"selector 1 rect=0,0,1,1 range=2,2", "is empty"},
        {"valueedit 1 rect=0,0,1,1 kind=float format=\"%d\"", "is not one floating conversion"},
        {"valueedit 1 rect=0,0,1,1 kind=int format=\"%f\"", "is not one integer conversion"},
        {"valueedit 1 rect=0,0,1,1 kind=int format=\"%d of %d\"", "is not one integer conversion"},
        {"valueedit 1 rect=0,0,1,1 format=\"%s\"", "is not one floating conversion"},
        {"valueedit 1 rect=0,0,1,1 kind=midi format=\"%d\"", "is not one"},
        {"valueedit 1 rect=0,0,1,1 range=1", "range needs MIN,MAX"},
        {"valueedit 1 rect=0,0,1,1 sensitivity=fast", "sensitivity 'fast' is not a number"},
        {"switch 1 rect=0,0,1,1 url=\"file:///etc/passwd\"", "url must start with http:// or https://"},
        {"switch 1 rect=0,0,1,1 mode=6", "mode 6 is outside 0 to 5"},
        {"selector 1 rect=0,0,1,1 picture=99", "is not defined"},
        {"shadearea 1 rect=0,0,1,1 color=0xFF000000", "color"},
    };
    for (const auto& c : cases)
    {
        rc::ResourceCompiler compiler;
        compiler.AddSourceText(std::string("FRM 1 size=10x10\n    ") + c.command + "\n", "f.qres");
        EXPECT_FALSE(compiler.Compile()) << c.command;
        EXPECT_NE(AllMessages(compiler).find(c.message), std::string::npos)
            << c.command << " gave: " << AllMessages(compiler);
        EXPECT_NE(AllMessages(compiler).find("f.qres:2: error:"), std::string::npos) << c.command;
        // One bad control holds back the whole form: no partial output is left.
        EXPECT_TRUE(compiler.GetOutputs().empty()) << c.command;
    }
}

} // namespace
