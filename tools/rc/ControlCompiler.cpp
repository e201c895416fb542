/*
 * Builds one library control from one parsed control command. The key names are first checked
 * against the list for that control type. A reader object then looks up each value, parses it
 * within its bounds and hands it to a setter of the control, or reports it and clears a shared
 * success flag. Building carries on after a fault, so one pass can report several. Only at the end
 * does the flag decide whether the caller gets the control or null.
 */
#include "tools/rc/ControlCompiler.h"

#include "tools/rc/ItemSpecs.h"
#include "tools/rc/QresValues.h"

#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "kelt/src/Controls/ShadeAreaControl_Kelt.h"
#include "kelt/src/Controls/TextEditControl_Kelt.h"
#include "kelt/src/Controls/ValueEditControl_Kelt.h"
#include "kelt/src/Menus/ButtonMenu_Kelt.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace rc
{

namespace
{

// Accepted for each control type, but the builders below do not look these keys up by name; they
// are listed so that the key check knows them.
const std::vector<std::string> COMMON = {"rect", "layer", "resize", "transparent"};
// The keys ApplySwitchKeys reads, shared by "switch" and "buttonmenu". A key newly read there must
// be added here too, because this list is what CheckKeys is given.
const std::vector<std::string> SWITCH_KEYS = {"state",        "toggle",   "hover-frames", "pressed-frames",
                                              "disabled-frame", "left-only", "double-click", "muted",
                                              "mode",         "repeat",   "caption-offset", "url"};

// Appends the lists in the order given and keeps duplicates.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> lists)
{
    std::vector<std::string> all;
    for (const auto& list : lists)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

// Reads the keys of a command, remembering whether any was at fault.
class Keys
{
public:
    // Holds references only, so the command and the context must outlive this object.
    Keys(const Command& command, CompileContext& context) : command(command), context(context) {}

    // Null means the key was not given. The readers below treat that as no fault and do not call
    // the setter, which leaves the control's own default in force.
    const Value* Find(const char* key) const { return FindKey(command.keys, key); }

    // Takes 0 or 1. As in the other readers, the setter runs only for a value that parsed.
    void Flag(const char* key, const std::function<void(bool)>& set)
    {
        if (const Value* v = Find(key))
        {
            std::optional<int64_t> f = ParseInteger(*v, key, 0, 1, context.diagnostics);
            // The parse has already run on its own line, so a fault is reported even when ok is
            // false by now, and a later good value cannot turn ok true again.
            ok = ok && f.has_value();
            if (f)
                set(*f != 0);
        }
    }
    void Integer(const char* key, int64_t min, int64_t max, const std::function<void(int64_t)>& set)
    {
        if (const Value* v = Find(key))
        {
            std::optional<int64_t> n = ParseInteger(*v, key, min, max, context.diagnostics);
            ok = ok && n.has_value();
            if (n)
                set(*n);
        }
    }
    // Both numbers share the same bounds. The count of 2 passed to ParseIntegers is what the reads
    // of elements 0 and 1 rely on.
    void Pair(const char* key, int32_t min, int32_t max, const std::function<void(int32_t, int32_t)>& set)
    {
        if (const Value* v = Find(key))
        {
            std::optional<std::vector<int32_t>> n = ParseIntegers(*v, key, 2, min, max, context.diagnostics);
            ok = ok && n.has_value();
            if (n)
                set((*n)[0], (*n)[1]);
        }
    }
    // A finite decimal number.
    std::optional<double> Number(const Value& v, const std::string& what)
    {
        const char* text = v.text.c_str();
        char* end = nullptr;
        // strtod sets errno on a range error but does not clear it on success, so an old error
        // would otherwise count against this value.
        errno = 0;
        const double d = std::strtod(text, &end);
        // The whole text must be one number: "1.5x" stops at the x, and "1e999" overflows and sets
        // errno. strtod also accepts "inf" and "nan", which only the isfinite test turns away.
        // Leading spaces pass, since strtod skips them.
        if (v.text.empty() || end == text || *end != '\0' || errno != 0 || !std::isfinite(d))
        {
            context.diagnostics.Error(v.at, what + " '" + v.text + "' is not a number");
            ok = false;
            return std::nullopt;
        }
        return d;
    }
    // Number clears ok itself on a fault, so nothing is left to record here.
    void Float(const char* key, const std::function<void(float)>& set)
    {
        if (const Value* v = Find(key))
            if (std::optional<double> d = Number(*v, key))
                set(static_cast<float>(*d));
    }
    // MIN,MAX as numbers.
    std::optional<std::pair<double, double>> Range(const char* key)
    {
        // An absent key and a faulty one both give nullopt; only ok tells them apart. The order of
        // the two numbers is not checked, so MIN may be above MAX.
        const Value* v = Find(key);
        if (v == nullptr)
            return std::nullopt;
        // Splits at the first comma. "-12,12" gives -12 and 12, while "1,2,3" leaves "2,3" as the
        // second part, which Number refuses at its comma.
        const size_t comma = v->text.find(',');
        if (comma == std::string::npos)
        {
            context.diagnostics.Error(v->at, std::string(key) + " needs MIN,MAX");
            ok = false;
            return std::nullopt;
        }
        std::optional<double> low = Number(Value{v->text.substr(0, comma), v->at}, key);
        // Parsed before either result is tested, so that faults in both halves are reported.
        std::optional<double> high = Number(Value{v->text.substr(comma + 1), v->at}, key);
        if (!low || !high)
            return std::nullopt;
        return std::pair{*low, *high};
    }
    // The setter gets the position of the matched word in the list. Callers cast that position
    // straight to a mode or kind, so reordering a list changes what its words mean.
    void Choice(const char* key, std::initializer_list<const char*> choices, const std::function<void(size_t)>& set)
    {
        if (const Value* v = Find(key))
        {
            std::optional<size_t> c = ParseChoice(*v, key, choices, context.diagnostics);
            ok = ok && c.has_value();
            if (c)
                set(*c);
        }
    }
    void Picture(const char* key, const std::function<void(uint32_t)>& set)
    {
        if (const Value* v = Find(key))
        {
            std::optional<uint32_t> id = ParseDefinedId(*v, key, "PICTURE", context);
            ok = ok && id.has_value();
            if (id)
                set(*id);
        }
    }
    // For rules that the typed readers cannot express. It reports at the command's position, not
    // the value's, and does not stop the caller: the setter that follows still receives the
    // refused value, and the control is dropped at the end because ok is false.
    void Fault(const std::string& message)
    {
        context.diagnostics.Error(command.at, message);
        ok = false;
    }

    const Command& command;
    CompileContext& context;
    // Starts true and only ever goes to false. Builders that call a parser directly must combine
    // its result with the old value, not overwrite it.
    bool ok = true;
};

// Also serves the button menu, which is passed in as a switch.
void ApplySwitchKeys(Keys& k, SwitchControl_Kelt& s)
{
    // The parser stands left of && on purpose: with k.ok first, an earlier fault would skip the
    // parse and leave the text panel's own faults unreported.
    k.ok = ParseTextPanelItem(k.command.keys, "", k.context, s.GetPanel()) && k.ok;
    k.Integer("state", -0x7FFFFFFF, 0x7FFFFFFF, [&](int64_t v) { s.SetState(static_cast<int32_t>(v)); });
    k.Flag("toggle", [&](bool v) { s.SetToggle(v); });
    // SetFrameFlags takes the three flags in one call, so they are collected first; a flag that is
    // not given counts as false.
    bool hover = false;
    bool pressed = false;
    bool disabled = false;
    k.Flag("hover-frames", [&](bool v) { hover = v; });
    k.Flag("pressed-frames", [&](bool v) { pressed = v; });
    k.Flag("disabled-frame", [&](bool v) { disabled = v; });
    s.SetFrameFlags(hover, pressed, disabled);
    k.Flag("left-only", [&](bool v) { s.SetLeftButtonOnly(v); });
    k.Flag("double-click", [&](bool v) { s.SetDoubleClickAsPress(v); });
    k.Flag("muted", [&](bool v) { s.SetMuted(v); });
    k.Integer("mode", 0, 5, [&](int64_t v) { s.SetMode(static_cast<int32_t>(v)); });
    k.Pair("repeat", 0, 100000, [&](int32_t delay, int32_t period) { s.SetRepeat(delay, period); });
    k.Pair("caption-offset", -100, 100, [&](int32_t x, int32_t y) { s.SetCaptionOffset(x, y); });
    if (const Value* v = k.Find("url"))
    {
        const std::string& url = v->text;
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
            k.Fault("url must start with http:// or https://");
        s.SetWebAddress(url);
    }
}

// The kind has to be settled before the range and the format, because both are interpreted by it.
std::unique_ptr<Control_Kelt> MakeValueEdit(Keys& k)
{
    auto edit = std::make_unique<ValueEditControl_Kelt>();
    k.ok = ParseTextPanelItem(k.command.keys, "", k.context, edit->GetItem()) && k.ok;
    int32_t kind = Value_Kelt::KIND_FLOAT;
    // The word's position is used as the kind number, so this order must follow the KIND_
    // constants of Value_Kelt.
    k.Choice("kind", {"float", "int", "midi", "channel", "double"}, [&](size_t c) { kind = static_cast<int32_t>(c); });
    edit->SetKind(kind);
    const std::optional<std::pair<double, double>> range = k.Range("range");
    // Converts a parsed bound to the edit's kind. The whole-number kinds round to nearest with
    // halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
    auto valueOf = [&](double d) {
        switch (kind)
        {
        case Value_Kelt::KIND_FLOAT:
            return Value_Kelt(static_cast<float>(d));
        case Value_Kelt::KIND_DOUBLE:
            return Value_Kelt(d);
        default:
            return Value_Kelt(static_cast<int32_t>(std::lround(d)), kind);
        }
    };
    // Without a range, a midi edit spans 0 to 127, a channel edit 0 to 16 and the other kinds 0 to
    // 1. A faulty range also lands in these defaults, but ok is then already false.
    if (range)
        edit->SetRange(valueOf(range->first), valueOf(range->second));
    else if (kind == Value_Kelt::KIND_MIDI_VALUE || kind == Value_Kelt::KIND_CHANNEL)
        edit->SetRange(valueOf(0), valueOf(kind == Value_Kelt::KIND_CHANNEL ? 16 : 127));
    else
        edit->SetRange(valueOf(0), valueOf(1));
    if (const Value* v = k.Find("format"))
    {
        // Midi and channel edits take no format text; for them only an empty one passes.
        const bool formatted = kind == Value_Kelt::KIND_FLOAT || kind == Value_Kelt::KIND_INT ||
                               kind == Value_Kelt::KIND_DOUBLE;
        // An empty format is accepted for every kind and passed on. Other text must suit the kind,
        // so that the conversion matches the type of the value it prints.
        if (!v->text.empty() && (!formatted || !ValueEditControl_Kelt::FormatSuitsKind(v->text, kind)))
        {
            k.context.diagnostics.Error(v->at, "format \"" + v->text + "\" is not one " +
                                                   (kind == Value_Kelt::KIND_INT ? "integer" : "floating") +
                                                   " conversion for this kind");
            k.ok = false;
        }
        edit->SetFormat(v->text);
    }
    k.Choice("drag", {"none", "linear", "log"}, [&](size_t c) { edit->SetDragMode(static_cast<int32_t>(c)); });
    k.Float("sensitivity", [&](float v) { edit->SetSensitivity(v); });
    k.Flag("text-editing", [&](bool v) { edit->SetTextEditing(v); });
    k.Flag("key-stepping", [&](bool v) { edit->SetKeyStepping(v); });
    k.Flag("blank-zero", [&](bool v) { edit->SetBlankWhenZero(v); });
    return edit;
}

std::unique_ptr<Control_Kelt> MakeSelector(Keys& k)
{
    auto s = std::make_unique<SelectorControl_Kelt>();
    k.Picture("picture", [&](uint32_t id) { s->SetPicture(id); });
    // The background is described within a single value, unlike the text panels, which are read
    // from the command's whole key list.
    if (const Value* v = k.Find("background"))
        k.ok = ParsePanelItem(*v, k.context, s->GetBackground()) && k.ok;
    if (std::optional<std::pair<double, double>> range = k.Range("range"))
    {
        // Compared after narrowing, because the control stores floats: 16777216 and 16777217
        // differ as doubles but become the same float, which would leave an empty range.
        if (static_cast<float>(range->first) == static_cast<float>(range->second))
            k.Fault("selector range " + std::to_string(range->first) + " to itself is empty");
        s->SetRange(static_cast<float>(range->first), static_cast<float>(range->second));
    }
    // The lower bound of 0 lets a zero through the parser so that it gets the more specific
    // message below.
    k.Integer("steps", 0, 0x7FFFFFFF, [&](int64_t v) {
        if (v == 0)
            k.Fault("selector steps must be 1 or more");
        s->SetStepCount(static_cast<uint32_t>(v));
    });
    k.Flag("frames", [&](bool v) { s->SetFrameMode(v); });
    k.Choice("orientation", {"vertical", "horizontal"}, [&](size_t c) { s->SetVertical(c == 0); });
    k.Flag("keyboard", [&](bool v) { s->SetKeyboard(v); });
    k.Flag("disabled-frame", [&](bool v) { s->SetDisabledFrame(v); });
    k.Choice("drag", {"relative", "absolute", "rotary"}, [&](size_t c) { s->SetDragMode(static_cast<uint32_t>(c)); });
    k.Float("sensitivity", [&](float v) { s->SetSensitivity(v); });
    k.Integer("handle-margin", 0, 10000, [&](int64_t v) { s->SetHandleMargin(static_cast<uint32_t>(v)); });
    k.Pair("rotary-offset", -1000, 1000, [&](int32_t x, int32_t y) { s->SetRotaryOffset(x, y); });
    k.Flag("endless", [&](bool v) { s->SetEndless(v); });
    k.Float("fine", [&](float v) { s->SetFineFactor(v); });
    k.Float("default", [&](float v) { s->SetDefaultValue(v); });
    k.Integer("reset", 0, 4, [&](int64_t v) { s->SetResetMode(static_cast<uint32_t>(v)); });
    return s;
}

} // namespace

// Exact, case-sensitive match. A new control type needs an entry here, in LibraryControlKeys, in
// the branches of MakeLibraryControl and in its table of type names.
bool IsLibraryControlCommand(const std::string& name)
{
    for (const char* known :
         {"label", "switch", "buttonmenu", "levelmonitor", "shadearea", "valueedit", "selector", "textedit"})
        if (name == known)
            return true;
    return false;
}

// The keys allowed for a control type; they must cover what its builder reads. An unknown name
// gets the common keys alone.
std::vector<std::string> LibraryControlKeys(const std::string& name)
{
    // The empty prefix is the same one the builders pass to ParseTextPanelItem, so the names
    // listed and the names read agree.
    const std::vector<std::string> text = TextPanelItemKeys("");
    if (name == "label")
        return Join({COMMON, text, {"frame"}});
    if (name == "switch")
        return Join({COMMON, text, SWITCH_KEYS});
    if (name == "buttonmenu")
        return Join({COMMON, text, SWITCH_KEYS, {"items", "show-selection"}});
    if (name == "levelmonitor")
        return Join({COMMON, {"picture", "maximum", "second-frames"}});
    if (name == "shadearea")
        return Join({COMMON, {"colour"}});
    if (name == "valueedit")
        return Join({COMMON, text,
                     {"kind", "range", "format", "drag", "sensitivity", "text-editing", "key-stepping", "blank-zero"}});
    if (name == "selector")
        return Join({COMMON,
                     {"picture", "background", "range", "steps", "frames", "orientation", "keyboard", "disabled-frame",
                      "drag", "sensitivity", "handle-margin", "rotary-offset", "endless", "fine", "default", "reset"}});
    if (name == "textedit")
        return Join({COMMON, text, {"multiline", "readonly", "password", "trim-spaces"}});
    return COMMON;
}

// Returns null if any value was at fault or the name is not a library control; the reasons for a
// faulty value are in the diagnostics.
std::unique_ptr<Control_Kelt> MakeLibraryControl(const Command& command, CompileContext& context)
{
    // Findings about key names go to the diagnostics only. They do not clear ok, so they alone do
    // not make the result null.
    CheckKeys(command.keys, command.name, LibraryControlKeys(command.name), context.diagnostics);
    Keys k(command, context);
    std::unique_ptr<Control_Kelt> control;
    const std::string& name = command.name;
    if (name == "label")
    {
        auto label = std::make_unique<LabelControl_Kelt>();
        k.ok = ParseTextPanelItem(command.keys, "", context, label->GetPanel()) && k.ok;
        k.Integer("frame", 0, 0x7FFFFFFF, [&](int64_t v) { label->SetHighlight(static_cast<int32_t>(v)); });
        control = std::move(label);
    }
    else if (name == "switch")
    {
        auto s = std::make_unique<SwitchControl_Kelt>();
        ApplySwitchKeys(k, *s);
        control = std::move(s);
    }
    else if (name == "buttonmenu")
    {
        auto b = std::make_unique<ButtonMenu_Kelt>();
        ApplySwitchKeys(k, *b);
        // ApplySwitchKeys has already read "toggle", but a button menu must default to off
        // whatever a switch defaults to. The flag is therefore reset and the key read again, so
        // that an explicit "toggle" still wins.
        b->SetToggle(false);
        k.Flag("toggle", [&](bool v) { b->SetToggle(v); });
        if (const Value* v = k.Find("items"))
            b->SetItems(v->text.c_str());
        k.Flag("show-selection", [&](bool v) { b->SetShowSelection(v); });
        control = std::move(b);
    }
    else if (name == "levelmonitor")
    {
        auto m = std::make_unique<LevelMonitorControl_Kelt>();
        k.Picture("picture", [&](uint32_t id) { m->SetPictureId(static_cast<int32_t>(id)); });
        // The upper bound is the full unsigned 32-bit range, which the int64_t carries without
        // loss until the cast.
        k.Integer("maximum", 0, 0xFFFFFFFF, [&](int64_t v) {
            if (v == 0)
                k.Fault("levelmonitor maximum must be 1 or more");
            m->SetMaximum(static_cast<uint32_t>(v));
        });
        k.Integer("second-frames", 0, 0xFFFF, [&](int64_t v) { m->SetSecondFrames(static_cast<uint32_t>(v)); });
        control = std::move(m);
    }
    else if (name == "shadearea")
    {
        auto shade = std::make_unique<ShadeAreaControl_Kelt>();
        if (const Value* v = k.Find("colour"))
        {
            std::optional<uint32_t> colour = ParseColour(*v, "colour", context.diagnostics);
            // ParseColour is called directly rather than through a reader of Keys, so its failure
            // has to be recorded in ok by hand.
            k.ok = k.ok && colour.has_value();
            if (colour)
                shade->SetColour(*colour);
        }
        control = std::move(shade);
    }
    else if (name == "valueedit")
    {
        control = MakeValueEdit(k);
    }
    else if (name == "selector")
    {
        control = MakeSelector(k);
    }
    else if (name == "textedit")
    {
        auto edit = std::make_unique<TextEditControl_Kelt>();
        k.ok = ParseTextPanelItem(command.keys, "", context, edit->GetItem()) && k.ok;
        k.Flag("multiline", [&](bool v) { edit->SetMultiLine(v); });
        k.Flag("readonly", [&](bool v) { edit->SetReadOnly(v); });
        k.Flag("password", [&](bool v) { edit->SetPassword(v); });
        k.Flag("trim-spaces", [&](bool v) { edit->SetTrimWrappedSpaces(v); });
        control = std::move(edit);
    }
    // The one place where faults take effect. A control built from partly refused values is
    // destroyed here with its unique_ptr and does not reach the caller.
    if (!k.ok || control == nullptr)
        return nullptr;
    // The type names the reader creates the control by.
    const char* types[][2] = {{"label", "Label"},         {"switch", "Switch"},       {"buttonmenu", "ButtonMenu"},
                              {"levelmonitor", "LevelMonitor"}, {"shadearea", "ShadeArea"}, {"valueedit", "ValueEdit"},
                              {"selector", "Selector"},   {"textedit", "TextEdit"}};
    // Translates the command word to the reader's spelling, for example "valueedit" to
    // "ValueEdit". A control type without a row here would be returned without its type name being
    // set.
    for (const auto& t : types)
        if (name == t[0])
            control->SetTypeName(t[1]);
    return control;
}

} // namespace rc
