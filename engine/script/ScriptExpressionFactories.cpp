// The expression factories of the grammar: constants, variable references,
// operators and the built-in functions used in expressions. They build the
// node of each construct unfolded.

#include "engine/script/ScriptLetters.h"
#include "engine/script/ScriptProgram.h"

#include <cstdint>

namespace
{
constexpr ScriptLetter BINARY_OPERATORS[] = {
    {'+', exprkind::ADD},
    {'-', exprkind::SUBTRACT},
    {'*', exprkind::MULTIPLY},
    {'/', exprkind::DIVIDE},
    {'m', exprkind::MODULO},
    {'r', exprkind::RANDOM},
    {'T', exprkind::TIME_WITH_PITCH},
    {'L', exprkind::SHIFT_LEFT},
    {'R', exprkind::SHIFT_RIGHT},
    {'o', exprkind::BIT_OR},
    {'a', exprkind::BIT_AND},
    {'<', exprkind::LESS},
    {'>', exprkind::GREATER},
    {'l', exprkind::LESS_EQUAL},
    {'g', exprkind::GREATER_EQUAL},
    {'=', exprkind::EQUAL},
    {'#', exprkind::NOT_EQUAL},
    {'&', exprkind::AND},
    {'|', exprkind::OR},
};

constexpr ScriptLetter UNARY_OPERATORS[] = {
    {'-', exprkind::NEGATE}, {'n', exprkind::BIT_NOT}, {'B', exprkind::BY_MARKS},     {'A', exprkind::ABS},
    {'l', exprkind::LSB},    {'m', exprkind::MSB},     {'e', exprkind::EVENT_STATUS}, {'!', exprkind::NOT},
};

constexpr ScriptLetter SLICE_QUERIES[] = {
    {'n', exprkind::NUM_SLICES},       {'0', exprkind::SLICE_START},    {'l', exprkind::SLICE_LENGTH},
    {'s', exprkind::SLICE_LOOP_START}, {'e', exprkind::SLICE_LOOP_END}, {'c', exprkind::SLICE_LOOP_COUNT},
};
} // namespace

ScriptExprNode* ScriptProgram::MakeConstant(int32_t number)
{
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    e->kind = exprkind::CONSTANT;
    e->value = number;
    return e;
}

ScriptExprNode* ScriptProgram::MakeVariableRef(const char* name, ScriptExprNode* element, int32_t byReference)
{
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    e->kind = byReference != 0 ? exprkind::REFERENCE : exprkind::VARIABLE;
    e->value = ResolveName(name);
    e->operands[0] = element;
    return e;
}

ScriptStringNode* ScriptProgram::MakeStringVariableRef(const char* name, ScriptExprNode* element)
{
    ScriptStringNode* s = NewNode<ScriptStringNode>();
    s->kind = stringkind::VARIABLE;
    s->value = ResolveName(name);
    s->operand = element;
    return s;
}

ScriptExprNode* ScriptProgram::MakeBinary(ScriptExprNode* left, ScriptExprNode* right, char op)
{
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    e->kind = KindOfLetter(BINARY_OPERATORS, op, exprkind::ILL_TYPED);
    e->operands[0] = left;
    e->operands[1] = right;
    return e;
}

ScriptExprNode* ScriptProgram::MakeUnary(ScriptExprNode* operand, char op)
{
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    e->kind = KindOfLetter(UNARY_OPERATORS, op, exprkind::ILL_TYPED);
    e->operands[0] = operand;
    return e;
}

ScriptExprNode* ScriptProgram::MakeInRange(ScriptExprNode* x, ScriptExprNode* low, ScriptExprNode* high, char)
{
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    e->kind = exprkind::IN_RANGE;
    e->operands[0] = x;
    e->operands[1] = low;
    e->operands[2] = high;
    return e;
}

ScriptExprNode* ScriptProgram::MakeSearch(const char* name, ScriptExprNode* searched)
{
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    e->kind = exprkind::SEARCH;
    e->value = ResolveName(name);
    e->operands[0] = searched;
    return e;
}

ScriptExprNode* ScriptProgram::MakeNumElements(const char* name)
{
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    e->kind = exprkind::NUM_ELEMENTS;
    e->value = ResolveName(name);
    return e;
}

ScriptExprNode* ScriptProgram::MakeArrayEqual(const char* nameA, const char* nameB)
{
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    e->kind = exprkind::ARRAY_EQUAL;
    e->value = ResolveName(nameA);
    e->value2 = ResolveName(nameB);
    return e;
}

ScriptExprNode* ScriptProgram::MakeSliceQuery(char letter, ScriptExprNode* a, ScriptExprNode* b)
{
    const int32_t kind = KindOfLetter(SLICE_QUERIES, letter, -1);
    if (kind < 0)
    {
        DiscardNodes(a, b);
        return nullptr;
    }
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    e->kind = kind;
    e->operands[0] = a;
    e->operands[1] = b;
    return e;
}

ScriptExprNode* ScriptProgram::MakeFindGroup(ScriptStringNode* text)
{
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    e->kind = exprkind::FIND_GROUP;
    e->stringOperand = text;
    return e;
}
