// The factories of the built-in statements, the case branches, the
// built-ins with a result inside expressions and the string expressions.

#include "engine/script/ScriptFactories.h"
#include "engine/script/ScriptLetters.h"
#include "engine/script/ScriptProgram.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace
{
constexpr ScriptLetter STRING_EXPRESSIONS[] = {
    {'s', stringkind::LITERAL}, {'e', stringkind::NUMBER}, {'g', stringkind::GROUP_NAME},
    {'f', stringkind::FOLDER},  {'c', stringkind::CONCAT},
};

constexpr ScriptLetter EVENT_PARAMETERS[] = {
    {'t', stmtkind::CHANGE_TUNE},
    {'p', stmtkind::CHANGE_PAN},
    {'v', stmtkind::CHANGE_VOL},
};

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
} // namespace

ScriptStmtNode* ScriptMakeCase(ScriptProgram& program, ScriptExprNode* low, ScriptExprNode* high,
                               ScriptStmtNode* body)
{
    ScriptStmtNode* s = Statement(program, stmtkind::CASE, {low, high});
    s->body = body;
    if (low != nullptr && low->kind == exprkind::CONSTANT)
    {
        const int32_t first = low->value;
        const int32_t last = high != nullptr && high->kind == exprkind::CONSTANT ? high->value : first;
        s->flag = std::min(first, last);
        s->high = std::max(first, last);
    }
    return s;
}

ScriptExprNode* ScriptMakeResultExpr(ScriptProgram& program, ScriptStmtNode* call)
{
    if (call == nullptr)
        return nullptr;
    ScriptExprNode* e = program.NewNode<ScriptExprNode>();
    e->kind = exprkind::RESULT;
    e->statement = call;
    return e;
}

ScriptStringNode* ScriptMakeStringExpr(ScriptProgram& program, char letter, const char* literal,
                                       ScriptExprNode* expression, ScriptStringNode* left,
                                       ScriptStringNode* right)
{
    const int32_t kind = KindOfLetter(STRING_EXPRESSIONS, letter, -1);
    if (kind < 0)
    {
        program.DiscardNodes(expression, left, right);
        return nullptr;
    }
    ScriptStringNode* s = program.NewNode<ScriptStringNode>();
    s->kind = kind;
    if (kind == stringkind::LITERAL && literal != nullptr)
        std::strncpy(s->text, literal, ScriptStringNode::MAX_LITERAL); // text[320] stays 0
    s->operand = expression;
    s->left = left;
    s->right = right;
    return s;
}

ScriptStmtNode* ScriptProgram::MakePlayNote(ScriptExprNode* note, ScriptExprNode* velocity,
                                            ScriptExprNode* offset, ScriptExprNode* duration)
{
    return Statement(*this, stmtkind::PLAY_NOTE, {note, velocity, offset, duration});
}

ScriptStmtNode* ScriptProgram::MakeSetMidi(ScriptExprNode* channel, ScriptExprNode* command,
                                           ScriptExprNode* byte1, ScriptExprNode* byte2)
{
    return Statement(*this, stmtkind::SET_MIDI, {channel, command, byte1, byte2});
}

ScriptStmtNode* ScriptProgram::MakeGetEnginePar(ScriptExprNode* a, ScriptExprNode* b, ScriptExprNode* c,
                                                ScriptExprNode* d)
{
    return Statement(*this, stmtkind::GET_ENGINE_PAR, {a, b, c, d});
}

ScriptStmtNode* ScriptProgram::MakeGetEngineParM(ScriptExprNode* a, ScriptExprNode* b, ScriptExprNode* c,
                                                 ScriptExprNode* d)
{
    return Statement(*this, stmtkind::GET_ENGINE_PAR_M, {a, b, c, d});
}

ScriptStmtNode* ScriptProgram::MakeSetEnginePar(ScriptExprNode* a, ScriptExprNode* b, ScriptExprNode* c,
                                                ScriptExprNode* d, ScriptExprNode* e, int32_t asynchronous)
{
    ScriptStmtNode* s = Statement(*this, stmtkind::SET_ENGINE_PAR, {a, b, c, d, e});
    s->flag = asynchronous;
    return s;
}

ScriptStmtNode* ScriptProgram::MakeSetEngineParM(ScriptExprNode* a, ScriptExprNode* b, ScriptExprNode* c,
                                                 ScriptExprNode* d, ScriptExprNode* e, int32_t asynchronous)
{
    ScriptStmtNode* s = Statement(*this, stmtkind::SET_ENGINE_PAR_M, {a, b, c, d, e});
    s->flag = asynchronous;
    return s;
}

ScriptStmtNode* ScriptProgram::MakeChangeEventParam(char letter, ScriptExprNode* event, ScriptExprNode* value,
                                                    ScriptExprNode* relative)
{
    const int32_t kind = KindOfLetter(EVENT_PARAMETERS, letter, -1);
    if (kind < 0)
    {
        DiscardNodes(event, value, relative);
        return nullptr;
    }
    return Statement(*this, kind, {event, value, relative});
}

ScriptStmtNode* ScriptProgram::MakeLoadIrSample(ScriptStringNode* path, ScriptExprNode* a, ScriptExprNode* b)
{
    return Statement(*this, stmtkind::LOAD_IR_SAMPLE, {a, b}, path);
}

ScriptStmtNode* ScriptProgram::MakeLoadIrSampleM(ScriptStringNode* path, ScriptExprNode* a, ScriptExprNode* b,
                                                 ScriptExprNode* c)
{
    return Statement(*this, stmtkind::LOAD_IR_SAMPLE_M, {a, b, c}, path);
}

ScriptStmtNode* ScriptProgram::MakeLoadPatch(ScriptStringNode* path, ScriptExprNode* slot)
{
    return Statement(*this, stmtkind::LOAD_PATCH, {slot}, path);
}

ScriptStmtNode* ScriptProgram::MakeAddMenuItem(const char* control, ScriptStringNode* text,
                                               ScriptExprNode* value)
{
    ScriptStmtNode* s = Statement(*this, stmtkind::ADD_MENU_ITEM, {value}, text);
    s->value = ResolveName(control);
    return s;
}

ScriptStmtNode* ScriptProgram::MakeSetControlText(const char* control, ScriptStringNode* text, int32_t append)
{
    ScriptStmtNode* s =
        Statement(*this, append != 0 ? stmtkind::ADD_TEXT_LINE : stmtkind::SET_TEXT, {}, text);
    s->value = ResolveName(control);
    return s;
}

ScriptStmtNode* ScriptProgram::MakeMoveControl(const char* control, ScriptExprNode* x, ScriptExprNode* y)
{
    ScriptStmtNode* s = Statement(*this, stmtkind::MOVE_CONTROL, {x, y});
    s->value = ResolveName(control);
    return s;
}

ScriptStmtNode* ScriptProgram::MakeFadeOut(ScriptExprNode* event, ScriptExprNode* time, ScriptExprNode* stop)
{
    return Statement(*this, stmtkind::FADE_OUT, {event, time, stop});
}

ScriptStmtNode* ScriptProgram::MakeFadeIn(ScriptExprNode* event, ScriptExprNode* time)
{
    return Statement(*this, stmtkind::FADE_IN, {event, time});
}

ScriptStmtNode* ScriptProgram::MakeSetEventPar(ScriptExprNode* event, ScriptExprNode* index,
                                               ScriptExprNode* value)
{
    return Statement(*this, stmtkind::SET_EVENT_PAR, {event, index, value});
}

ScriptStmtNode* ScriptProgram::MakeMessage(ScriptStringNode* text)
{
    return Statement(*this, stmtkind::MESSAGE, {}, text);
}
