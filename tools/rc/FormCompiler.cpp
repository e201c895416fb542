/*
 * Builds a form in memory from an FRM block and has the library write it as a record. CompileForm
 * reads the block's keys, then takes the commands in order: it checks the control id, MakeControl
 * picks the class and reads the keys special to it, ApplyCommonKeys adds the shared ones, and the
 * form receives the finished control. A faulty command is skipped and the loop goes on, so that
 * later commands are still checked. The flag ok collects the results, and a form with a failed
 * part is not emitted.
 */
#include "tools/rc/FormCompiler.h"

#include "tools/rc/ControlCompiler.h"
#include "tools/rc/ItemSpecs.h"
#include "tools/rc/QresValues.h"

#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"

#include <map>
#include <memory>

namespace rc
{

namespace
{

// The keys every control command takes, applied to the control; false on a fault.
bool ApplyCommonKeys(const Command& command, Control_Kelt& control, Diagnostics& diagnostics)
{
    // Each key is parsed even after an earlier one failed, so one run reports the faults of them
    // all. A setter runs only on a parsed value, and an absent optional key leaves the control's
    // own default in place.
    bool ok = true;
    if (const Value* v = FindKey(command.keys, "rect"))
    {
        // The order is left, top, right, bottom, so rect=10,10,60,40 is 50 wide and 30 high, not
        // 60 by 40.
        std::optional<std::vector<int32_t>> r = ParseIntegers(*v, "rect", 4, -32768, 32767, diagnostics);
        if (r)
            control.SetRect(GP_Rect{(*r)[0], (*r)[1], (*r)[2], (*r)[3]});
        ok = ok && r.has_value();
    }
    else
    {
        diagnostics.Error(command.at, command.name + " needs rect=");
        ok = false;
    }
    if (const Value* v = FindKey(command.keys, "layer"))
    {
        std::optional<int64_t> layer = ParseInteger(*v, "layer", 0, 7, diagnostics);
        if (layer)
            control.SetLayer(static_cast<uint32_t>(*layer));
        ok = ok && layer.has_value();
    }
    if (const Value* v = FindKey(command.keys, "resize"))
    {
        std::optional<int64_t> flags = ParseInteger(*v, "resize", 0, 0xFF, diagnostics);
        if (flags)
            control.SetResizeFlags(static_cast<uint32_t>(*flags));
        ok = ok && flags.has_value();
    }
    if (const Value* v = FindKey(command.keys, "transparent"))
    {
        std::optional<int64_t> flag = ParseInteger(*v, "transparent", 0, 1, diagnostics);
        if (flag)
            control.SetTransparent(*flag != 0);
        ok = ok && flag.has_value();
    }
    return ok;
}

// A new control of the command; null after a reported fault.
std::unique_ptr<Control_Kelt> MakeControl(const Command& command, CompileContext& context)
{
    Diagnostics& diagnostics = context.diagnostics;
    std::unique_ptr<Control_Kelt> control;
    if (command.name == "subform")
    {
        CheckKeys(command.keys, "subform",
                  {"rect", "layer", "resize", "transparent", "frm", "class", "control-class", "type"},
                  diagnostics);
        auto sub = std::make_unique<SubFormControl_Kelt>();
        // A type of its own names a control that reads the sub-form record
        // ("AboutContentSubForm").
        const Value* type = FindKey(command.keys, "type");
        // An empty type= counts as absent: the record then carries the sub-form class's own type
        // name.
        sub->SetTypeName(type != nullptr && !type->text.empty() ? type->text
                                                                : SubFormControl_Kelt::GetTypeNameStatic());
        if (const Value* v = FindKey(command.keys, "frm"))
        {
            std::optional<int64_t> frm = ParseInteger(*v, "frm", 0, MAX_RESOURCE_ID, diagnostics);
            if (!frm)
                return nullptr;
            // 0 stands for an empty form and skips the lookup. FindBlock searches the blocks that
            // the sources define rather than compiled output, so a sub-form may name a form that
            // is compiled later.
            if (*frm != 0 && context.FindBlock("FRM", static_cast<uint32_t>(*frm)) == nullptr)
            {
                diagnostics.Error(v->at,
                                  "subform names FRM " + std::to_string(*frm) + ", which is not defined");
                return nullptr;
            }
            sub->SetFormId(static_cast<int32_t>(*frm));
        }
        if (const Value* v = FindKey(command.keys, "class"))
            sub->SetFormClassName(v->text);
        if (const Value* v = FindKey(command.keys, "control-class"))
            sub->SetClassName(v->text);
        control = std::move(sub);
    }
    else if (command.name == "control")
    {
        CheckKeys(command.keys, "control", {"rect", "layer", "resize", "transparent", "type", "class"},
                  diagnostics);
        const Value* type = FindKey(command.keys, "type");
        if (type == nullptr || type->text.empty())
        {
            diagnostics.Error(command.at, "control needs type=");
            return nullptr;
        }
        // The plain base class is enough, since this command writes the common record. The type
        // name is what sets one such control apart from another, hence the refusal of an empty one
        // above.
        control = std::make_unique<Control_Kelt>();
        control->SetTypeName(type->text);
        if (const Value* v = FindKey(command.keys, "class"))
            control->SetClassName(v->text);
    }
    else if (IsLibraryControlCommand(command.name))
    {
        control = MakeLibraryControl(command, context);
        if (!control)
            return nullptr;
    }
    else
    {
        diagnostics.Error(command.at,
                          "FRM knows the commands subform, control and the library's controls "
                          "(label, switch, buttonmenu, levelmonitor, shadearea, valueedit, selector, "
                          "textedit), not " +
                              command.name);
        return nullptr;
    }
    if (!ApplyCommonKeys(command, *control, diagnostics))
        return nullptr;
    return control;
}

void CompileForm(const std::vector<const Block*>& blocks, CompileContext& context)
{
    const Block& block = *blocks.front();
    Diagnostics& diagnostics = context.diagnostics;
    CheckKeys(block.keys, "FRM", {"size", "background", "minsize"}, diagnostics);
    Form_Kelt form;
    bool ok = true;
    if (const Value* v = FindKey(block.keys, "size"))
    {
        std::optional<std::pair<int32_t, int32_t>> size = ParseSize(*v, "size", 32767, diagnostics);
        if (size)
            form.SetSize(GP_Size{size->first, size->second});
        ok = ok && size.has_value();
    }
    else
    {
        diagnostics.Error(block.at, "FRM needs size=");
        ok = false;
    }
    if (const Value* v = FindKey(block.keys, "minsize"))
    {
        std::optional<std::pair<int32_t, int32_t>> size = ParseSize(*v, "minsize", 32767, diagnostics);
        if (size)
            form.SetMinimumSize(GP_Size{size->first, size->second});
        ok = ok && size.has_value();
    }
    // The parser fills the form's background in place, and it stands left of && so that it runs,
    // and reports its faults, even when ok is already false.
    if (const Value* v = FindKey(block.keys, "background"))
        ok = ParsePanelItem(*v, context, form.GetBackground()) && ok;

    std::map<int32_t, Location> ids;
    for (const Command& command : block.commands)
    {
        if (command.args.size() != 1)
        {
            diagnostics.Error(command.at, command.name + " takes one control id");
            ok = false;
            continue;
        }
        std::optional<int64_t> id = ParseInteger(command.args[0], "control id", 0, 0x7FFFFFFF, diagnostics);
        if (!id)
        {
            ok = false;
            continue;
        }
        // The id is entered before its control is built, so a second use is reported even when the
        // first control fails. The map keeps the first location, which the message quotes.
        auto [it, fresh] = ids.emplace(static_cast<int32_t>(*id), command.at);
        if (!fresh)
        {
            diagnostics.Error(command.at, "control id " + std::to_string(*id) + " is used twice in FRM " +
                                              std::to_string(block.id) + " (also at " + Where(it->second) +
                                              ")");
            ok = false;
            continue;
        }
        std::unique_ptr<Control_Kelt> control = MakeControl(command, context);
        if (!control)
        {
            ok = false;
            continue;
        }
        control->SetId(static_cast<int32_t>(*id));
        // release() gives the raw pointer away, so from here the form has to own the control; the
        // id is set before that.
        form.AddControl(control.release());
    }
    if (!ok)
        return;
    std::vector<uint8_t> bytes;
    if (!WriteRecord([&](GP_DataStream& s) { return form.Write(s); }, bytes))
        diagnostics.Error(block.at, "FRM cannot be written");
    else
        context.Emit("FRM", block.id, std::move(bytes));
}

} // namespace

// The false goes with a compile function that reads blocks.front() alone; the map kinds, which
// gather several blocks, pass true.
BlockKind FormBlockKind()
{
    return BlockKind{"FRM", 40, false, &CompileForm};
}

} // namespace rc
