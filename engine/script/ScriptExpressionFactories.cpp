// The expression factories of the grammar: constants, variable references,
// operators and the built-in functions used in expressions, with the checks
// of names and contexts and the folding of operations on constants.

#include "engine/script/ScriptArithmetic.h"
#include "engine/script/ScriptBuiltinVariables.h"
#include "engine/script/ScriptConstants.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptLetters.h"
#include "engine/script/ScriptProgram.h"

#include <algorithm>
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

// Has its own letters: 'l' and 'm' mean LSB and MSB here but less or equal and modulo in the
// binary table, so a letter must be looked up in the table that fits the number of operands.
constexpr ScriptLetter UNARY_OPERATORS[] = {
    {'-', exprkind::NEGATE}, {'n', exprkind::BIT_NOT}, {'B', exprkind::BY_MARKS},     {'A', exprkind::ABS},
    {'l', exprkind::LSB},    {'m', exprkind::MSB},     {'e', exprkind::EVENT_STATUS}, {'!', exprkind::NOT},
};

constexpr ScriptLetter SLICE_QUERIES[] = {
    {'n', exprkind::NUM_SLICES},       {'0', exprkind::SLICE_START},    {'l', exprkind::SLICE_LENGTH},
    {'s', exprkind::SLICE_LOOP_START}, {'e', exprkind::SLICE_LOOP_END}, {'c', exprkind::SLICE_LOOP_COUNT},
};

constexpr const char* NOT_DECLARED = "variable \"%s\" was not declared";
constexpr const char* NOT_REFERENCE = "non-user-defined variables are not allowed as ref arguments";
constexpr const char* GROUPS_RULE = "%GROUPS_AFFECTED may only be used within an on note / on release callback!";
constexpr const char* SLOTS_RULE = "%SLOTS_AFFECTED may only be used within an on midi_in callback!";
constexpr const char* EVENT_PAR_RULE = "%EVENT_PAR may only be used within an on note / on release callback!";

// Relies on the order of the exprkind values: everything from ADD to EVENT_STATUS and from RESULT
// to FIND_GROUP counts as an integer. A new kind placed inside these ranges is accepted as an
// operand of arithmetic without further change.
bool IsIntegerValued(const ScriptExprNode* e) noexcept
{
    if (e == nullptr)
        return false;
    const int32_t k = e->kind;
    return k == exprkind::CONSTANT || k == exprkind::VARIABLE || (k >= exprkind::ADD && k <= exprkind::EVENT_STATUS) ||
           (k >= exprkind::RESULT && k <= exprkind::FIND_GROUP);
}

// Also depends on the order of exprkind, here LESS to ARRAY_EQUAL. VARIABLE passes this test and
// IsIntegerValued, so a variable can stand in arithmetic and in conditions; a CONSTANT passes only
// the other one.
bool IsConditionValued(const ScriptExprNode* e) noexcept
{
    if (e == nullptr)
        return false;
    const int32_t k = e->kind;
    return k == exprkind::BOOLEAN || k == exprkind::VARIABLE || (k >= exprkind::LESS && k <= exprkind::ARRAY_EQUAL);
}

bool IsKind(const ScriptExprNode* e, int32_t kind) noexcept
{
    return e != nullptr && e->kind == kind;
}

// An absent operand counts as depth 0, so factories can take optional operands without testing
// them.
int32_t DepthOf(const ScriptNode* node) noexcept
{
    return node != nullptr ? node->depth : 0;
}

// The value of two integer constants under a binary operator.
int32_t FoldBinary(char op, int32_t a, int32_t b) noexcept
{
    using namespace scriptmath;
    // Arithmetic goes through scriptmath instead of the plain C++ operators, whose signed overflow
    // is undefined. Comparisons give 1 or 0, which MakeBinary then turns into a boolean node.
    switch (op)
    {
    case '+':
        return Add(a, b);
    case '-':
        return Subtract(a, b);
    case '*':
        return Multiply(a, b);
    case '/':
        return Divide(a, b);
    case 'm':
        return Modulo(a, b);
    case 'L':
        return ShiftLeft(a, b);
    case 'R':
        return ShiftRight(a, b);
    case 'o':
        return a | b;
    case 'a':
        return a & b;
    case '<':
        return a < b;
    case '>':
        return a > b;
    case 'l':
        return a <= b;
    case 'g':
        return a >= b;
    case '=':
        return a == b;
    case '#':
        return a != b;
    default:
        return 0;
    }
}

// Tells MakeBinary which folded results are conditions: 3 < 5 must become a BOOLEAN, while 3 + 5
// stays a CONSTANT.
bool IsComparison(char op) noexcept
{
    return op == '<' || op == '>' || op == 'l' || op == 'g' || op == '=' || op == '#';
}

int32_t FoldUnary(char op, int32_t a) noexcept
{
    using namespace scriptmath;
    // The letter 'e' does not get here, because MakeUnary keeps event_status for run time.
    switch (op)
    {
    case '-':
        return Negate(a);
    case 'n':
        return BitNot(a);
    case 'B':
        return ByMarks(a);
    case 'A':
        return Abs(a);
    case 'l':
        return Lsb(a);
    case 'm':
        return Msb(a);
    default:
        return 0;
    }
}

// Built-in arrays that array_equal takes.
bool IsComparableBuiltinArray(int32_t index) noexcept
{
    // The negative index of an unresolved name ends in the default branch, so MakeArrayEqual needs
    // no separate test for it.
    switch (index)
    {
    case builtinvar::CC:
    case builtinvar::CC_TOUCHED:
    case builtinvar::EVENT_PAR:
    case builtinvar::GROUPS_AFFECTED:
    case builtinvar::SLOTS_AFFECTED:
    case builtinvar::KEY_DOWN:
    case builtinvar::KEY_DOWN_OCT:
    case builtinvar::NOTE_DURATION:
    case builtinvar::SLOT_TYPE:
        return true;
    default:
        return false;
    }
}
} // namespace

ScriptExprNode* ScriptProgram::MakeConstant(int32_t number)
{
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    e->kind = exprkind::CONSTANT;
    e->value = number;
    return e;
}

namespace
{
// Kept apart from CONSTANT so that a folded comparison can be used as a condition but not in
// arithmetic. The value is 1 or 0, and the folding in MakeBinary and MakeUnary compares it with 1.
ScriptExprNode* MakeBoolean(ScriptProgram& program, bool value)
{
    ScriptExprNode* e = program.NewNode<ScriptExprNode>();
    e->kind = exprkind::BOOLEAN;
    e->value = value ? 1 : 0;
    return e;
}
} // namespace

// Takes over element, the index expression of an array or null: each path either attaches it to
// the new node or discards it. A bad reference argument returns null; the other errors return a
// constant 0, so the expression around it can still be built.
ScriptExprNode* ScriptProgram::MakeVariableRef(const char* name, ScriptExprNode* element, int32_t byReference)
{
    // Built-in constants are looked up before variables, so on a clash of names the constant wins.
    // An index written after such a name is dropped.
    const int32_t constant = LookupBuiltinConstant(name);
    if (constant >= 0)
    {
        DiscardNode(element);
        if (byReference != 0)
        {
            ScriptError(*this, NOT_REFERENCE);
            return nullptr;
        }
        return MakeConstant(ScriptConstantValue(constant));
    }
    // Set by ResolveName when it has already reported the problem itself; the test keeps the
    // script's author from getting a second message for the same name.
    bool reported = false;
    const int32_t index = ResolveName(name, &reported);
    if (index < 0 && !reported)
        ScriptErrorFormat(*this, NOT_DECLARED, name != nullptr ? name : "");
    if (byReference != 0)
    {
        DiscardNode(element);
        // A negative index from an unknown name lies below the base too, so it also ends here and
        // yields no reference node.
        if (index < USER_VARIABLE_BASE)
        {
            ScriptError(*this, NOT_REFERENCE);
            return nullptr;
        }
        // A reference node carries the index of the variable instead of its value. No element is
        // attached, since the reference is to the variable as a whole.
        ScriptExprNode* e = NewNode<ScriptExprNode>();
        e->kind = exprkind::REFERENCE;
        e->value = index;
        return e;
    }
    if (index < 0)
    {
        DiscardNode(element);
        return MakeConstant(0);
    }
    if (index < USER_VARIABLE_BASE)
    {
        // Some built-in variables may be named only in certain callbacks or kinds of script. The
        // rule is null when this one is allowed here, otherwise it is the message to report, with
        // the name filled in.
        if (const char* rule = BuiltinVariableRule(index, callbackType, IsMultiScript()))
        {
            ScriptErrorFormat(*this, rule, name);
            DiscardNode(element);
            return MakeConstant(0);
        }
    }
    else if (const ScriptVariable* variable = GetVariable(index); variable != nullptr && variable->type == vartype::CONSTANT)
    {
        DiscardNode(element);
        // A variable declared constant is replaced by its value while parsing. With a constant of
        // 4, the expression constant + 1 reaches MakeBinary as two CONSTANT nodes and folds to 5.
        return MakeConstant(ReadVariable(index, 0, CurrentLine()));
    }
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    e->kind = exprkind::VARIABLE;
    e->value = index;
    e->operands[0] = element;
    // One more than the deepest operand: 1 for a plain variable, and for an array element 1 more
    // than its index expression. It has to be set before CapDepth gets the node.
    e->depth = 1 + DepthOf(element);
    return CapDepth(e);
}

// Looks up variables only: there is no search among the built-in constants, no replacing of
// constants by their value and no check of the callback as in MakeVariableRef. It returns a string
// node even for an unknown name, which is reported and becomes a literal.
ScriptStringNode* ScriptProgram::MakeStringVariableRef(const char* name, ScriptExprNode* element)
{
    bool reported = false;
    const int32_t index = ResolveName(name, &reported);
    ScriptStringNode* s = NewNode<ScriptStringNode>();
    if (index < 0)
    {
        if (!reported)
            ScriptErrorFormat(*this, NOT_DECLARED, name != nullptr ? name : "");
        DiscardNode(element);
        s->kind = stringkind::LITERAL;
        return s;
    }
    s->kind = stringkind::VARIABLE;
    s->value = index;
    s->operand = element;
    s->depth = 1 + DepthOf(element);
    return CapDepth(s);
}

// Folds from the inside out, because operands are built before the operator above them: in (2 + 3)
// * 4 the sum arrives as CONSTANT 5 and the product becomes CONSTANT 20. Operands are discarded
// when folded and belong to the new node otherwise.
ScriptExprNode* ScriptProgram::MakeBinary(ScriptExprNode* left, ScriptExprNode* right, char op)
{
    // random draws at run time, and the pitch of an event is known only then.
    const bool foldable = op != 'r' && op != 'T';
    if (foldable && IsKind(left, exprkind::CONSTANT) && IsKind(right, exprkind::CONSTANT))
    {
        // The values are read before the operand nodes are discarded in the next step.
        const int32_t value = FoldBinary(op, left->value, right->value);
        DiscardNodes(left, right);
        return IsComparison(op) ? MakeBoolean(*this, value != 0) : MakeConstant(value);
    }
    if (IsKind(left, exprkind::BOOLEAN) && IsKind(right, exprkind::BOOLEAN))
    {
        // Reached with conditions that have been folded before, such as 1 < 2 & 3 < 2: the
        // operands are true and false, and the result is a BOOLEAN 0.
        const bool a = left->value == 1;
        const bool b = right->value == 1;
        DiscardNodes(left, right);
        return MakeBoolean(*this, op == '&' ? a && b : op == '|' ? a || b : false);
    }
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    // Two variables under & or | take this first branch, since a VARIABLE counts as an integer,
    // which is why the operator table holds both letters. In x & (y < 3) the right side is a
    // condition only, so the second branch applies. When neither fits, the kind stays as NewNode
    // set it.
    if (IsIntegerValued(left) && IsIntegerValued(right))
        e->kind = KindOfLetter(BINARY_OPERATORS, op, exprkind::ILL_TYPED);
    else if (IsConditionValued(left) && IsConditionValued(right) && (op == '&' || op == '|'))
        e->kind = op == '&' ? exprkind::AND : exprkind::OR;
    e->operands[0] = left;
    e->operands[1] = right;
    e->depth = 1 + std::max(DepthOf(left), DepthOf(right));
    return CapDepth(e);
}

// Folds a constant or boolean operand at once and builds a node for anything else, so -(2 + 3)
// ends as the single CONSTANT -5.
ScriptExprNode* ScriptProgram::MakeUnary(ScriptExprNode* operand, char op)
{
    // event_status asks about events at run time: it is never folded.
    if (IsKind(operand, exprkind::CONSTANT) && op != 'e')
    {
        const int32_t value = FoldUnary(op, operand->value);
        DiscardNode(operand);
        return MakeConstant(value);
    }
    if (IsKind(operand, exprkind::BOOLEAN))
    {
        // Negates the folded condition: for not (3 < 5) the operand arrives as BOOLEAN 1 and
        // leaves as BOOLEAN 0.
        const bool value = operand->value != 1;
        DiscardNode(operand);
        return MakeBoolean(*this, value);
    }
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    // A variable under ! is handled here as well, through the '!' entry of the table; the next
    // branch is for comparisons and other pure conditions.
    if (IsIntegerValued(operand))
        e->kind = KindOfLetter(UNARY_OPERATORS, op, exprkind::ILL_TYPED);
    else if (IsConditionValued(operand) && op == '!')
        e->kind = exprkind::NOT;
    else
        e->kind = operand != nullptr ? operand->kind : exprkind::ILL_TYPED;
    e->operands[0] = operand;
    e->depth = 1 + DepthOf(operand);
    return CapDepth(e);
}

ScriptExprNode* ScriptProgram::MakeInRange(ScriptExprNode* x, ScriptExprNode* low, ScriptExprNode* high, char)
{
    if (IsKind(x, exprkind::CONSTANT) && IsKind(low, exprkind::CONSTANT) && IsKind(high, exprkind::CONSTANT))
    {
        // Both ends belong to the range, so 5 lies in 1..5. With low above high no value is
        // inside.
        const bool inside = low->value <= x->value && x->value <= high->value;
        DiscardNodes(x, low, high);
        return MakeBoolean(*this, inside);
    }
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    // Mixed operands keep the kind that NewNode set. They are attached all the same, so the node
    // still owns all three.
    if (IsIntegerValued(x) && IsIntegerValued(low) && IsIntegerValued(high))
        e->kind = exprkind::IN_RANGE;
    e->operands[0] = x;
    e->operands[1] = low;
    e->operands[2] = high;
    e->depth = 1 + std::max({DepthOf(x), DepthOf(low), DepthOf(high)});
    return CapDepth(e);
}

// The array is named, not evaluated: the node keeps its index in value and the searched expression
// as its operand. On an error the searched expression is discarded and null returned, where
// MakeVariableRef would give a constant 0.
ScriptExprNode* ScriptProgram::MakeSearch(const char* name, ScriptExprNode* searched)
{
    bool reported = false;
    const int32_t index = ResolveName(name, &reported);
    const char* error = nullptr;
    if (index < 0)
        error = reported ? "" : NOT_DECLARED;
    else if (index < USER_VARIABLE_BASE)
    {
        switch (index)
        {
        // These three can be searched in any callback; the cases below depend on the callback
        // being compiled.
        case builtinvar::CC:
        case builtinvar::CC_TOUCHED:
        case builtinvar::NOTE_DURATION:
            break;
        case builtinvar::GROUPS_AFFECTED:
            if (callbackType != callbacktype::NOTE && callbackType != callbacktype::RELEASE)
                error = GROUPS_RULE;
            break;
        case builtinvar::SLOTS_AFFECTED:
            if (callbackType != callbacktype::MIDI_IN)
                error = SLOTS_RULE;
            break;
        case builtinvar::EVENT_PAR:
            if (callbackType != callbacktype::NOTE && callbackType != callbacktype::RELEASE)
                error = EVENT_PAR_RULE;
            break;
        case builtinvar::KEY_DOWN_OCT:
            // Searched for the pitch classes held; where it may be named.
            error = BuiltinVariableRule(index, callbackType, IsMultiScript());
            break;
        default:
            error = "search() not allowed on this variable!";
            break;
        }
    }
    else
    {
        // User variables must be integer arrays or tables. MakeArrayEqual is stricter and takes no
        // tables.
        const ScriptVariable* variable = GetVariable(index);
        if (variable == nullptr || (variable->type != vartype::INT_ARRAY && variable->type != vartype::TABLE))
            error = "variable \"%s\" is no array";
    }
    if (error != nullptr)
    {
        if (error[0] != '\0')
            ScriptErrorFormat(*this, error, name != nullptr ? name : "");
        DiscardNode(searched);
        return nullptr;
    }
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    e->kind = exprkind::SEARCH;
    e->value = index;
    e->operands[0] = searched;
    e->depth = 1 + DepthOf(searched);
    return CapDepth(e);
}

// Most sizes are known while parsing and become plain constants, which later operators can fold:
// with an array of 16 cells, num_elements - 1 becomes 15.
ScriptExprNode* ScriptProgram::MakeNumElements(const char* name)
{
    bool reported = false;
    const int32_t index = ResolveName(name, &reported);
    if (index < 0)
    {
        if (!reported)
            ScriptErrorFormat(*this, NOT_DECLARED, name != nullptr ? name : "");
        return MakeConstant(0);
    }
    // These two get a node of their own instead of a constant, so that their count is taken when
    // the script runs. Each is limited to the callbacks in which it may be named.
    if (index == builtinvar::GROUPS_AFFECTED || index == builtinvar::SLOTS_AFFECTED)
    {
        const bool groups = index == builtinvar::GROUPS_AFFECTED;
        const bool allowed = groups ? callbackType == callbacktype::NOTE || callbackType == callbacktype::RELEASE
                                    : callbackType == callbacktype::MIDI_IN;
        if (!allowed)
        {
            ScriptError(*this, groups ? GROUPS_RULE : SLOTS_RULE);
            // Null here, while the other failures in this method give a constant 0.
            return nullptr;
        }
        ScriptExprNode* e = NewNode<ScriptExprNode>();
        e->kind = exprkind::NUM_ELEMENTS;
        e->value = index;
        return e;
    }
    if (index < USER_VARIABLE_BASE)
    {
        // A size below 1 means that the built-in variable is no array.
        const int32_t size = ScriptBuiltinArraySize(*this, index);
        if (size < 1)
        {
            ScriptErrorFormat(*this, "variable \"%s\" is no array type!", name);
            return MakeConstant(0);
        }
        return MakeConstant(size);
    }
    const ScriptVariable* variable = GetVariable(index);
    if (variable != nullptr && variable->type == vartype::INT_ARRAY)
        return MakeConstant(static_cast<int32_t>(static_cast<const ScriptIntArrayVariable*>(variable)->cells.size()));
    if (variable != nullptr && variable->type == vartype::TABLE)
    {
        // For a table the variable's value is the number of its record in tables, not its content.
        // A number outside the list falls through to the error at the end.
        const int32_t record = static_cast<const ScriptIntVariable*>(variable)->value;
        if (record >= 0 && static_cast<size_t>(record) < tables.size())
            return MakeConstant(tables[static_cast<size_t>(record)].size);
    }
    ScriptErrorFormat(*this, "variable \"%s\" is no array", name);
    return MakeConstant(0);
}

ScriptExprNode* ScriptProgram::MakeArrayEqual(const char* nameA, const char* nameB)
{
    const char* names[2] = {nameA, nameB};
    int32_t indexes[2] = {-1, -1};
    for (int32_t i = 0; i < 2; ++i)
    {
        // Called without the reported flag; the one message below covers an unknown name and a
        // wrong type alike. The first bad name ends the check, so the second is then not looked
        // at.
        indexes[i] = ResolveName(names[i]);
        const ScriptVariable* variable = GetVariable(indexes[i]);
        const bool acceptable = indexes[i] >= USER_VARIABLE_BASE
                                    ? variable != nullptr && variable->type == vartype::INT_ARRAY
                                    : IsComparableBuiltinArray(indexes[i]);
        if (!acceptable)
        {
            ScriptErrorFormat(*this, "variable \"%s\" was not declared or is no array type",
                              names[i] != nullptr ? names[i] : "");
            return MakeConstant(0);
        }
    }
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    e->kind = exprkind::ARRAY_EQUAL;
    // Both arrays are kept as variable indexes and compared when the expression is evaluated; the
    // node has no operands.
    e->value = indexes[0];
    e->value2 = indexes[1];
    return e;
}

ScriptExprNode* ScriptProgram::MakeSliceQuery(char letter, ScriptExprNode* a, ScriptExprNode* b)
{
    // The fallback of -1 marks a letter outside the table. Both operands are then discarded and
    // null is returned, so the caller has to be ready for null.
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
    // A query with only one argument can pass null for the other, which adds no depth.
    e->depth = 1 + std::max(DepthOf(a), DepthOf(b));
    return CapDepth(e);
}

// The name is kept as a string expression in stringOperand, apart from the integer operands, and
// no group is looked up while parsing. The kind closes the second range of IsIntegerValued, so the
// result can be used in arithmetic.
ScriptExprNode* ScriptProgram::MakeFindGroup(ScriptStringNode* text)
{
    ScriptExprNode* e = NewNode<ScriptExprNode>();
    e->kind = exprkind::FIND_GROUP;
    e->stringOperand = text;
    e->depth = 1 + DepthOf(text);
    return CapDepth(e);
}
