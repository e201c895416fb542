// The factories of the built-in statements, the case branches, the
// built-ins with a result inside expressions and the string expressions.
// The script-kind and callback checks come before a node is made: a refused
// call makes no node and drops its arguments.

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptFactories.h"
#include "engine/script/ScriptLetters.h"
#include "engine/script/ScriptProgram.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace
{
// Maps the letter given to ScriptMakeStringExpr to the kind of string node; a letter not listed
// here yields no node.
constexpr ScriptLetter STRING_EXPRESSIONS[] = {
    {'s', stringkind::LITERAL}, {'e', stringkind::NUMBER}, {'g', stringkind::GROUP_NAME},
    {'f', stringkind::FOLDER},  {'c', stringkind::CONCAT},
};

// The kinds are statement kinds, used unchanged by MakeChangeEventParam, so one factory serves all
// three statements.
constexpr ScriptLetter EVENT_PARAMETERS[] = {
    {'t', stmtkind::CHANGE_TUNE},
    {'p', stmtkind::CHANGE_PAN},
    {'v', stmtkind::CHANGE_VOL},
};

// A missing operand counts as 0, which gives a node without operands the depth 1.
int32_t DepthOf(const ScriptNode* node) noexcept
{
    return node != nullptr ? node->depth : 0;
}

// Arguments fill the slots from 0 in the order given. A null argument still takes its slot, so the
// later ones keep their positions. There is no bounds check: args must have room for the longest
// list passed, the five of the set_engine_par calls.
ScriptStmtNode* Statement(ScriptProgram& program, int32_t kind, std::initializer_list<ScriptExprNode*> args,
                          ScriptStringNode* text = nullptr)
{
    ScriptStmtNode* s = program.NewNode<ScriptStmtNode>();
    s->kind = kind;
    int32_t i = 0;
    for (ScriptExprNode* arg : args)
        s->args[i++] = arg;
    s->text = text;
    return s;
}

// Reports message and drops the call's nodes; no statement.
ScriptStmtNode* Refuse(ScriptProgram& program, const char* message, std::initializer_list<ScriptNode*> nodes)
{
    // The null result lets a factory report, clean up and leave in one return statement. The list
    // must name every node the factory was given, the text included, since nothing else drops them
    // on this path.
    ScriptError(program, message);
    for (ScriptNode* node : nodes)
        program.DiscardNode(node);
    return nullptr;
}

bool InCallback(const ScriptProgram& program, std::initializer_list<int32_t> types) noexcept
{
    return std::find(types.begin(), types.end(), program.callbackType) != types.end();
}

// The control variable a UI statement names: a user variable whose type
// accept takes; -1 after reporting format with the name.
template <typename Accept>
int32_t ControlVariable(ScriptProgram& program, const char* name, const char* format, Accept accept)
{
    // A name that leads to no variable and a variable of the wrong type are reported with the same
    // message.
    const int32_t index = program.ResolveName(name);
    const ScriptVariable* variable = program.GetVariable(index);
    if (variable != nullptr && accept(variable->type))
        return index;
    // A null name is printed as empty text, because %s needs a string.
    ScriptErrorFormat(program, format, name != nullptr ? name : "");
    return -1;
}
} // namespace

ScriptStmtNode* ScriptMakeCase(ScriptProgram& program, ScriptExprNode* low, ScriptExprNode* high,
                               ScriptStmtNode* body)
{
    // Only the upper bound may be absent; a missing lower one is refused like a bound that is not
    // constant.
    const bool constant = low != nullptr && low->kind == exprkind::CONSTANT &&
                          (high == nullptr || high->kind == exprkind::CONSTANT);
    if (!constant)
        return Refuse(program, "case branch needs constant value(s)!", {low, high, body});
    // Both values are copied out before the bound nodes are discarded, since the nodes must not be
    // read after that.
    const int32_t first = low->value;
    const int32_t last = high != nullptr ? high->value : first;
    program.DiscardNodes(low, high);
    ScriptStmtNode* s = Statement(program, stmtkind::CASE, {});
    // The branch covers an inclusive range with the lower bound in flag. The order written does
    // not matter: 5 to 2 is stored as 2 and 5, and a single 7 as 7 and 7.
    s->flag = std::min(first, last);
    s->high = std::max(first, last);
    s->body = body;
    return s;
}

// Wraps a call so that its result can stand in an expression. A refused call arrives as null and
// is passed on as null without a second message.
ScriptExprNode* ScriptMakeResultExpr(ScriptProgram& program, ScriptStmtNode* call)
{
    if (call == nullptr)
        return nullptr;
    ScriptExprNode* e = program.NewNode<ScriptExprNode>();
    e->kind = exprkind::RESULT;
    e->statement = call;
    int32_t deepest = 0;
    // Walks every slot, used or not; empty ones count 0. Arguments of depth 1 and 4 make this node
    // 5 deep.
    for (const ScriptExprNode* arg : call->args)
        deepest = std::max(deepest, DepthOf(arg));
    e->depth = 1 + deepest;
    // Callers must go on with the pointer that CapDepth returns, not with the node made above.
    return program.CapDepth(e);
}

ScriptStringNode* ScriptMakeStringExpr(ScriptProgram& program, char letter, const char* literal,
                                       ScriptExprNode* expression, ScriptStringNode* left,
                                       ScriptStringNode* right)
{
    // An unknown letter is dropped together with its operands, and no message is reported.
    const int32_t kind = KindOfLetter(STRING_EXPRESSIONS, letter, -1);
    if (kind < 0)
    {
        program.DiscardNodes(expression, left, right);
        return nullptr;
    }
    ScriptStringNode* s = program.NewNode<ScriptStringNode>();
    s->kind = kind;
    // A literal longer than MAX_LITERAL is cut without a message.
    if (kind == stringkind::LITERAL && literal != nullptr)
        std::strncpy(s->text, literal, ScriptStringNode::MAX_LITERAL); // text[320] stays 0
    s->operand = expression;
    s->left = left;
    s->right = right;
    // The deepest of the three operands counts: joining strings of depth 1 and 3 gives 4, while a
    // plain literal has 1.
    s->depth = 1 + std::max({DepthOf(expression), DepthOf(left), DepthOf(right)});
    return program.CapDepth(s);
}

ScriptStmtNode* ScriptProgram::MakePlayNote(ScriptExprNode* note, ScriptExprNode* velocity,
                                            ScriptExprNode* offset, ScriptExprNode* duration)
{
    using namespace callbacktype;
    // Inside a function body the callback type is not tested, so play_note is accepted there
    // whatever callbackType holds. Outside one it must be among the six types listed.
    if (currentFunction == nullptr && !InCallback(*this, {NOTE, RELEASE, CONTROLLER, UI_CONTROL, RPN, NRPN}))
        return Refuse(*this, "play_note is not allowed in this callback type!", {note, velocity, offset, duration});
    return Statement(*this, stmtkind::PLAY_NOTE, {note, velocity, offset, duration});
}

ScriptStmtNode* ScriptProgram::MakeSetMidi(ScriptExprNode* channel, ScriptExprNode* command,
                                           ScriptExprNode* byte1, ScriptExprNode* byte2)
{
    // The script kind is tested first, so a call that breaks both rules, as in the init callback
    // of an instrument script, reports only this message.
    if (!IsMultiScript())
        return Refuse(*this, "set_midi() is only allowed in a multi script!", {channel, command, byte1, byte2});
    if (callbackType == callbacktype::INIT)
        return Refuse(*this, "set_midi() is not allowed in this callback type!", {channel, command, byte1, byte2});
    return Statement(*this, stmtkind::SET_MIDI, {channel, command, byte1, byte2});
}

ScriptStmtNode* ScriptProgram::MakeGetEnginePar(ScriptExprNode* a, ScriptExprNode* b, ScriptExprNode* c,
                                                ScriptExprNode* d)
{
    // The exact opposite of the test in MakeGetEngineParM: a given script can use one of the two
    // calls, not both. The set_engine_par and load_ir_sample pairs split the same way.
    if (IsMultiScript())
        return Refuse(*this, "_get_engine_par() may only be called from a instrument script!", {a, b, c, d});
    return Statement(*this, stmtkind::GET_ENGINE_PAR, {a, b, c, d});
}

ScriptStmtNode* ScriptProgram::MakeGetEngineParM(ScriptExprNode* a, ScriptExprNode* b, ScriptExprNode* c,
                                                 ScriptExprNode* d)
{
    if (!IsMultiScript())
        return Refuse(*this, "_get_engine_par_m() may only be called from a multi script!", {a, b, c, d});
    return Statement(*this, stmtkind::GET_ENGINE_PAR_M, {a, b, c, d});
}

ScriptStmtNode* ScriptProgram::MakeSetEnginePar(ScriptExprNode* a, ScriptExprNode* b, ScriptExprNode* c,
                                                ScriptExprNode* d, ScriptExprNode* e, int32_t asynchronous)
{
    if (IsMultiScript())
        return Refuse(*this, "_set_engine_par() may only be called from a instrument script!", {a, b, c, d, e});
    ScriptStmtNode* s = Statement(*this, stmtkind::SET_ENGINE_PAR, {a, b, c, d, e});
    // Kept as passed. The meaning of flag depends on the statement's kind: a case branch keeps its
    // lower bound in the same field.
    s->flag = asynchronous;
    return s;
}

ScriptStmtNode* ScriptProgram::MakeSetEngineParM(ScriptExprNode* a, ScriptExprNode* b, ScriptExprNode* c,
                                                 ScriptExprNode* d, ScriptExprNode* e, int32_t asynchronous)
{
    if (!IsMultiScript())
        return Refuse(*this, "_set_engine_par_m() may only be called from a multi script!", {a, b, c, d, e});
    ScriptStmtNode* s = Statement(*this, stmtkind::SET_ENGINE_PAR_M, {a, b, c, d, e});
    s->flag = asynchronous;
    return s;
}

ScriptStmtNode* ScriptProgram::MakeChangeEventParam(char letter, ScriptExprNode* event, ScriptExprNode* value,
                                                    ScriptExprNode* relative)
{
    using namespace callbacktype;
    // The letter is resolved before the callback is checked, so an unknown letter ends without a
    // message even where the statement would be refused.
    const int32_t kind = KindOfLetter(EVENT_PARAMETERS, letter, -1);
    if (kind < 0)
    {
        DiscardNodes(event, value, relative);
        return nullptr;
    }
    // Unlike play_note, this has no exception for function bodies: callbackType decides there too.
    if (!InCallback(*this, {NOTE, RELEASE, CONTROLLER}))
        return Refuse(*this, "change_tune / change_volume / change_pan is not allowed in this callback type!",
                      {event, value, relative});
    return Statement(*this, kind, {event, value, relative});
}

ScriptStmtNode* ScriptProgram::MakeLoadIrSample(ScriptStringNode* path, ScriptExprNode* a, ScriptExprNode* b)
{
    // The path is dropped along with the numeric arguments when the call is refused.
    if (IsMultiScript())
        return Refuse(*this, "_load_ir_sample() may only be called from a instrument script!", {path, a, b});
    // The path travels in text and takes no argument slot, so a is args[0] and b is args[1].
    return Statement(*this, stmtkind::LOAD_IR_SAMPLE, {a, b}, path);
}

ScriptStmtNode* ScriptProgram::MakeLoadIrSampleM(ScriptStringNode* path, ScriptExprNode* a, ScriptExprNode* b,
                                                 ScriptExprNode* c)
{
    if (!IsMultiScript())
        return Refuse(*this, "_load_ir_sample_m() may only be called from a multi script!", {path, a, b, c});
    return Statement(*this, stmtkind::LOAD_IR_SAMPLE_M, {a, b, c}, path);
}

ScriptStmtNode* ScriptProgram::MakeLoadPatch(ScriptStringNode* path, ScriptExprNode* slot)
{
    if (!IsMultiScript())
        return Refuse(*this, "_load_patch() may only be called from a multi script!", {path, slot});
    return Statement(*this, stmtkind::LOAD_PATCH, {slot}, path);
}

ScriptStmtNode* ScriptProgram::MakeAddMenuItem(const char* control, ScriptStringNode* text,
                                               ScriptExprNode* value)
{
    // Checked before the name is resolved: outside init, a wrong control name is not reported as
    // well.
    if (callbackType != callbacktype::INIT)
        return Refuse(*this, "add_menu_item() may only be called inside an init callback!", {text, value});
    const int32_t menu = ControlVariable(*this, control,
                                         "control \"%s\" was not declared or variable is no menu control",
                                         [](int32_t type) { return type == vartype::MENU; });
    // ControlVariable has already reported the error, so the nodes are discarded directly; going
    // through Refuse would add a second message.
    if (menu < 0)
    {
        DiscardNodes(text, value);
        return nullptr;
    }
    ScriptStmtNode* s = Statement(*this, stmtkind::ADD_MENU_ITEM, {value}, text);
    // The node keeps the variable's index, not its name, so the control is not looked up by name
    // again from this statement.
    s->value = menu;
    return s;
}

ScriptStmtNode* ScriptProgram::MakeSetControlText(const char* control, ScriptStringNode* text, int32_t append)
{
    // No callback check comes first, so text can be set or added outside init too; the sole
    // condition is that the name belongs to a label.
    const int32_t label = ControlVariable(*this, control,
                                          "control \"%s\" was not declared or variable is no label control",
                                          [](int32_t type) { return type == vartype::LABEL; });
    if (label < 0)
    {
        DiscardNode(text);
        return nullptr;
    }
    // The choice is held in the statement's kind: append 0 replaces the text, and any other value,
    // negative ones included, adds a line.
    ScriptStmtNode* s = Statement(*this, append != 0 ? stmtkind::ADD_TEXT_LINE : stmtkind::SET_TEXT, {}, text);
    s->value = label;
    return s;
}

ScriptStmtNode* ScriptProgram::MakeMoveControl(const char* control, ScriptExprNode* x, ScriptExprNode* y)
{
    if (callbackType != callbacktype::INIT)
        return Refuse(*this, "move_control() may only be called inside an init callback!", {x, y});
    // Accepts the type numbers 7 to 14, both ends included. This relies on the control types being
    // numbered without a gap or a stranger between them, so renumbering the types or adding one
    // means revisiting this range.
    const int32_t target = ControlVariable(*this, control, "control \"%s\" was not declared or variable is no control",
                                           [](int32_t type) { return type >= 7 && type <= 14; });
    if (target < 0)
    {
        DiscardNodes(x, y);
        return nullptr;
    }
    ScriptStmtNode* s = Statement(*this, stmtkind::MOVE_CONTROL, {x, y});
    // As with the menu and label statements, value holds the control's variable index, while x and
    // y take the argument slots.
    s->value = target;
    return s;
}

ScriptStmtNode* ScriptProgram::MakeFadeOut(ScriptExprNode* event, ScriptExprNode* time, ScriptExprNode* stop)
{
    // Made without a check of script kind or callback, as are the factories below; a null result
    // is therefore not used here to signal a refusal.
    return Statement(*this, stmtkind::FADE_OUT, {event, time, stop});
}

ScriptStmtNode* ScriptProgram::MakeFadeIn(ScriptExprNode* event, ScriptExprNode* time)
{
    // Fills two slots; the third, which holds stop in a fade-out, stays as NewNode left it.
    return Statement(*this, stmtkind::FADE_IN, {event, time});
}

ScriptStmtNode* ScriptProgram::MakeSetEventPar(ScriptExprNode* event, ScriptExprNode* index,
                                               ScriptExprNode* value)
{
    return Statement(*this, stmtkind::SET_EVENT_PAR, {event, index, value});
}

ScriptStmtNode* ScriptProgram::MakeMessage(ScriptStringNode* text)
{
    // The message is carried in text alone, with no argument slot filled.
    return Statement(*this, stmtkind::MESSAGE, {}, text);
}
