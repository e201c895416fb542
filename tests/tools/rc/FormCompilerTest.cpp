/*
 * Checks how FRM blocks with subforms and generic controls are compiled. The first test compiles
 * two forms, reads the record of one back through Form_Kelt and compares size, background and
 * controls with the source. The second feeds faulty forms and expects a message with the right
 * line and no outputs. Reading back needs the fixture, which registers the type names that the
 * records carry.
 */
#include "tools/rc/ResourceCompiler.h"

#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"

#include "gp/src/Common/GP_MemoryDataStream.h"
#include "gp/src/Common/GP_Region.h"

#include <gtest/gtest.h>

namespace
{
// Returns null when nothing matches. The pointer refers to an entry held by the compiler, so use
// it only while the compiler lives.
const rc::Output* FindOutput(const rc::ResourceCompiler& compiler, const std::string& type, uint32_t id)
{
    for (const rc::Output& o : compiler.GetOutputs())
        if (o.type == type && o.id == id)
            return &o;
    return nullptr;
}

std::string AllMessages(const rc::ResourceCompiler& compiler)
{
    std::string all;
    for (const std::string& m : compiler.GetDiagnostics().Messages())
        all += m + "\n";
    return all;
}

class FormCompiler : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GP_AcquireRegionNodePool());
        // Start from an empty registry, then add just the two names the first test needs. "Plain"
        // maps to the base Control_Kelt and must match the type= text in the source.
        Control_Kelt::ClearRegistry();
        Control_Kelt::RegisterType("SubForm", &SubFormControl_Kelt::Create);
        Control_Kelt::RegisterType("Plain", [] { return new Control_Kelt; });
    }
    void TearDown() override
    {
        Control_Kelt::ClearRegistry();
        GP_ReleaseRegionNodePool();
    }
};

TEST_F(FormCompiler, FormRecordReadsBackWithItsSubFormsAndControls)
{
    rc::ResourceCompiler compiler;
    // Subform 2 names FRM 11, which is defined further down: references may point forward within a
    // source.
    compiler.AddSourceText(R"(FRM 10 size=320x200 background=colour:0xFF203040 minsize=200x100
    subform 2 rect=10,10,60,40 frm=11 class="Master" layer=4
    control 7 type="Plain" rect=0,0,8,8 resize=0x21 transparent=0
FRM 11 size=50x30
)",
                           "forms.qres");
    ASSERT_TRUE(compiler.Compile()) << AllMessages(compiler);
    const rc::Output* out = FindOutput(compiler, "FRM", 10);
    ASSERT_NE(out, nullptr);
    // A mutable copy is made because the output is reached through a pointer to const. It is
    // declared before the stream and so outlives it.
    std::vector<uint8_t> bytes = out->bytes;
    GP_MemoryDataStream in;
    ASSERT_TRUE(in.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size())));
    Form_Kelt form;
    ASSERT_TRUE(form.Read(in));
    GP_Size size;
    form.GetSize(size);
    EXPECT_EQ(size, (GP_Size{320, 200}));
    EXPECT_EQ(form.GetMinimumSize(), (GP_Size{200, 100}));
    EXPECT_EQ(form.GetBackground().GetColour(), 0xFF203040u);
    ASSERT_EQ(form.GetControls().size(), 2u);
    // Controls are looked up by id, so these checks do not depend on their order in the form.
    auto* plain = form.FindControl(7);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetResizeFlags(), 0x21u);
    EXPECT_FALSE(plain->IsTransparent());
    auto* sub = dynamic_cast<SubFormControl_Kelt*>(form.FindControl(2));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetFormId(), 11);
    EXPECT_EQ(sub->GetFormClassName(), "Master");
    EXPECT_EQ(sub->GetLayer(), 4u);
    EXPECT_EQ(sub->GetRect(), (GP_Rect{10, 10, 60, 40}));
}

TEST_F(FormCompiler, FaultsAreReportedAtTheirLines)
{
    const struct
    {
        const char* source;
        const char* message;
    } cases[] = {
        {"FRM 1 size=10x10\n  control 3 type=\"A\" rect=0,0,1,1\n  subform 3 rect=0,0,1,1\n",
         "f.qres:3: error: control id 3 is used twice in FRM 1 (also at f.qres:2)"},
        {"FRM 1 size=10x10\n  subform 4 rect=0,0,1,1 frm=99\n", "f.qres:2: error: subform names FRM 99"},
        {"FRM 1\n", "f.qres:1: error: FRM needs size="},
        {"FRM 1 size=10x10\n  control 3 rect=0,0,1,1\n", "f.qres:2: error: control needs type="},
        {"FRM 1 size=10x10\n  subform 3\n", "f.qres:2: error: subform needs rect="},
        {"FRM 1 size=10x10\n  button 3 rect=0,0,1,1\n", "f.qres:2: error: FRM knows the commands"},
    };
    for (const auto& c : cases)
    {
        // A new compiler for each case keeps blocks and messages of one case out of the next.
        rc::ResourceCompiler compiler;
        compiler.AddSourceText(c.source, "f.qres");
        EXPECT_FALSE(compiler.Compile()) << c.source;
        EXPECT_NE(AllMessages(compiler).find(c.message), std::string::npos) << AllMessages(compiler);
        EXPECT_TRUE(compiler.GetOutputs().empty());
    }
}

} // namespace
