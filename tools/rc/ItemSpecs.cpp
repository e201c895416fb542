/*
 * Fills the library's panel, text and text-panel items from key values, for code that writes form
 * and control records. ParseTextPanelItem runs the other two parsers on one object and adds the
 * margins; pictures and fonts are resolved through ParseDefinedId. A parser that answers false may
 * have set part of the item, so the caller must discard it.
 */
#include "tools/rc/ItemSpecs.h"

#include "tools/rc/QresValues.h"

#include "kelt/src/Detail/TextPanelItem_Kelt.h"

namespace rc
{

std::optional<uint32_t> ParseDefinedId(const Value& value, const std::string& what, const char* type,
                                       CompileContext& context)
{
    std::optional<int64_t> id = ParseInteger(value, what, 1, MAX_RESOURCE_ID, context.diagnostics);
    if (!id)
        return std::nullopt;
    if (context.FindBlock(type, static_cast<uint32_t>(*id)) == nullptr)
    {
        context.diagnostics.Error(value.at, what + " " + value.text + " is not defined (no " + type + " block)");
        return std::nullopt;
    }
    return static_cast<uint32_t>(*id);
}

bool ParsePanelItem(const Value& value, CompileContext& context, PanelItem_Kelt& item)
{
    const size_t colon = value.text.find(':');
    // Without a colon find answers npos and substr takes the whole text, so none is a kind by
    // itself. picture:42 splits at 7 into the kind picture, index 2, and the argument 42.
    const Value kind{value.text.substr(0, colon), value.at};
    std::optional<size_t> k =
        ParseChoice(kind, "panel kind", {"none", "colour", "picture", "bordered"}, context.diagnostics);
    if (!k)
        return false;
    const bool wantsArgument = *k != PanelItem_Kelt::KIND_NONE;
    // The fault is a mismatch in either direction: a kind that lacks its argument, or none with a
    // colon after it.
    if (wantsArgument != (colon != std::string::npos))
    {
        context.diagnostics.Error(value.at, wantsArgument ? "panel " + kind.text + " needs :" +
                                                                (*k == 1 ? "0xAARRGGBB" : "ID")
                                                          : "panel none takes nothing after it");
        return false;
    }
    // The index in the list of names is stored as the kind, so the list must keep the order of the
    // KIND_ constants.
    item.SetKind(static_cast<uint32_t>(*k));
    if (!wantsArgument)
        return true;
    const Value argument{value.text.substr(colon + 1), value.at};
    if (*k == PanelItem_Kelt::KIND_COLOUR)
    {
        std::optional<uint32_t> colour = ParseColour(argument, "panel colour", context.diagnostics);
        if (colour)
            item.SetColour(*colour);
        return colour.has_value();
    }
    std::optional<uint32_t> picture = ParseDefinedId(argument, "panel picture", "PICTURE", context);
    if (picture)
        item.SetPictureId(*picture);
    return picture.has_value();
}

bool ParseTextItem(const KeyValues& keys, const std::string& prefix, CompileContext& context, TextItem_Kelt& item)
{
    bool ok = true;
    if (const Value* v = FindKey(keys, (prefix + "font").c_str()))
    {
        std::optional<uint32_t> font = ParseDefinedId(*v, "font", "FNT", context);
        ok = font.has_value();
        item.SetFontId(font.value_or(0));
    }
    if (const Value* v = FindKey(keys, (prefix + "align").c_str()))
    {
        std::optional<size_t> a = ParseChoice(*v, "align", {"left", "centre", "right"}, context.diagnostics);
        ok = ok && a.has_value();
        // The position in the list is the stored value: left 0, centre 1, right 2. After a fault 0
        // is set, but ok is false.
        item.SetHAlign(static_cast<uint32_t>(a.value_or(0)));
    }
    if (const Value* v = FindKey(keys, (prefix + "valign").c_str()))
    {
        std::optional<size_t> a = ParseChoice(*v, "valign", {"top", "centre", "bottom"}, context.diagnostics);
        ok = ok && a.has_value();
        item.SetVAlign(static_cast<uint32_t>(a.value_or(0)));
    }
    if (const Value* v = FindKey(keys, (prefix + "text").c_str()))
        item.SetTextFromString(v->text);
    return ok;
}

bool ParseTextPanelItem(const KeyValues& keys, const std::string& prefix, CompileContext& context,
                        TextPanelItem_Kelt& item)
{
    bool ok = true;
    if (const Value* v = FindKey(keys, (prefix + "panel").c_str()))
        ok = ParsePanelItem(*v, context, item);
    // Called before ok is looked at, so that a panel fault does not hide the text faults.
    ok = ParseTextItem(keys, prefix, context, item) && ok;
    if (const Value* v = FindKey(keys, (prefix + "margins").c_str()))
    {
        std::optional<std::vector<int32_t>> m = ParseIntegers(*v, "margins", 4, 0, 65535, context.diagnostics);
        if (m)
            item.SetMargins((*m)[0], (*m)[1], (*m)[2], (*m)[3]);
        ok = ok && m.has_value();
    }
    return ok;
}

std::vector<std::string> TextItemKeys(const std::string& prefix)
{
    // These names must match the ones ParseTextItem looks up; a key added there and not here would
    // be refused as unknown by a caller that checks its keys with this list.
    return {prefix + "font", prefix + "align", prefix + "valign", prefix + "text"};
}

std::vector<std::string> TextPanelItemKeys(const std::string& prefix)
{
    std::vector<std::string> keys = TextItemKeys(prefix);
    keys.push_back(prefix + "panel");
    keys.push_back(prefix + "margins");
    return keys;
}

} // namespace rc
