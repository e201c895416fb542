#pragma once

// The syntax tree of a compiled script: five node classes that share a
// header (line, kind, value) and two operations, DetachChildren and a
// destructor that deletes every owned child.
//
// Ownership. A program owns its first callback; a callback owns its body
// and the next callback; a statement owns its arguments, bodies, text and
// next statement; expression and string nodes own their operands and the
// next argument. Deleting the first callback deletes the whole tree.
// continueAt and function are plain links. Deletion walks the tree with a
// work list rather than recursion, because operator chains ("a + b + c ...")
// and argument lists grow without bound.
//
// Registration. The compile registers every node it creates with its
// program (ScriptProgram::RegisterNode, which stamps the scanner's line), so
// that a syntax error can free all of them: DetachChildren first, so that no
// node is freed twice. A node deleted while the tree is built leaves the
// register first (ScriptProgram::DiscardNode).
//
// Threads: built on the compiling thread; read only (but for continueAt,
// written once while its block is threaded) by the audio thread that runs
// the script.

#include <cstdint>
#include <vector>

class ScriptExprNode;
class ScriptFunction; // a user function record; none is ever built while functions are switched off
class ScriptStmtNode;
class ScriptStringNode;

class ScriptNode
{
public:
    ScriptNode(const ScriptNode&) = delete;
    ScriptNode& operator=(const ScriptNode&) = delete;
    virtual ~ScriptNode() = default;

    // Sets every owned child link to null without deleting anything.
    virtual void DetachChildren() noexcept = 0;
    // Appends every non-null owned child to out, links unchanged.
    virtual void ListChildren(std::vector<ScriptNode*>& out) const = 0;

    int32_t line = 0;  // the scanner's line when the node was registered
    int32_t kind = 0;  // what the node is (see the classes)
    int32_t value = 0; // the constant, variable index or callback type, by kind
    // Expression and string nodes: the levels of the tree below and with this
    // node (a leaf has 1). The factories keep it under a cap, so that the
    // recursive evaluation on the audio thread has a bounded depth.
    int32_t depth = 1;

protected:
    ScriptNode(int32_t initialKind, int32_t initialValue) noexcept : kind(initialKind), value(initialValue) {}
    // Deletes every owned child and its descendants; for the destructors of
    // the final classes.
    void DeleteChildren() noexcept;
};

// Expression kinds. Integer-valued: 1, 3, 6..23, 41..50; condition-valued:
// 2, 3, 26..38 (a variable reference is both).
namespace exprkind
{
constexpr int32_t ILL_TYPED = 0; // evaluates to 0
constexpr int32_t CONSTANT = 1;
constexpr int32_t BOOLEAN = 2;
constexpr int32_t VARIABLE = 3;  // value: variable index; operand 0: element or null
constexpr int32_t REFERENCE = 4; // a user variable passed by reference
constexpr int32_t ADD = 6;
constexpr int32_t SUBTRACT = 7;
constexpr int32_t MULTIPLY = 8;
constexpr int32_t DIVIDE = 9;
constexpr int32_t MODULO = 10;
constexpr int32_t RANDOM = 11;
constexpr int32_t TIME_WITH_PITCH = 12;
constexpr int32_t SHIFT_LEFT = 13;
constexpr int32_t SHIFT_RIGHT = 14;
constexpr int32_t BIT_OR = 15;
constexpr int32_t BIT_AND = 16;
constexpr int32_t NEGATE = 17;
constexpr int32_t BIT_NOT = 18;
constexpr int32_t BY_MARKS = 19;
constexpr int32_t ABS = 20;
constexpr int32_t LSB = 21;
constexpr int32_t MSB = 22;
constexpr int32_t EVENT_STATUS = 23;
constexpr int32_t LESS = 26;
constexpr int32_t GREATER = 27;
constexpr int32_t LESS_EQUAL = 28;
constexpr int32_t GREATER_EQUAL = 29;
constexpr int32_t EQUAL = 30;
constexpr int32_t NOT_EQUAL = 31;
constexpr int32_t IN_RANGE = 32;
constexpr int32_t NOT = 35;
constexpr int32_t AND = 36;
constexpr int32_t OR = 37;
constexpr int32_t ARRAY_EQUAL = 38; // value, value2: the two arrays
constexpr int32_t RESULT = 41;      // statement: a built-in with a result
constexpr int32_t SEARCH = 42;
constexpr int32_t NUM_ELEMENTS = 43;
constexpr int32_t NUM_SLICES = 44;
constexpr int32_t SLICE_START = 45;
constexpr int32_t SLICE_LENGTH = 46;
constexpr int32_t SLICE_LOOP_START = 47;
constexpr int32_t SLICE_LOOP_END = 48;
constexpr int32_t SLICE_LOOP_COUNT = 49;
constexpr int32_t FIND_GROUP = 50;
} // namespace exprkind

// Statement kinds.
namespace stmtkind
{
constexpr int32_t ASSIGN = 1;
constexpr int32_t ASSIGN_STRING = 2;
constexpr int32_t KNOB_SETUP = 3;
constexpr int32_t VALUE_EDIT_SETUP = 4;
constexpr int32_t LABEL_SETUP = 5;
constexpr int32_t TABLE_SETUP = 6;
constexpr int32_t ADD_MENU_ITEM = 7;
constexpr int32_t ADD_TEXT_LINE = 8;
constexpr int32_t SET_TEXT = 9;
constexpr int32_t LOAD_IR_SAMPLE = 10;
constexpr int32_t LOAD_IR_SAMPLE_M = 11;
constexpr int32_t MOVE_CONTROL = 12;
constexpr int32_t SET_EVENT_PAR = 13;
constexpr int32_t SET_ENGINE_PAR = 14;
constexpr int32_t GET_ENGINE_PAR = 15;
constexpr int32_t SET_ENGINE_PAR_M = 16;
constexpr int32_t GET_ENGINE_PAR_M = 17;
constexpr int32_t IF = 18;
constexpr int32_t WHILE = 19;
constexpr int32_t SELECT = 20;
constexpr int32_t CASE = 21;
constexpr int32_t MESSAGE = 22;
constexpr int32_t ALLOW_GROUP = 23;
constexpr int32_t DISALLOW_GROUP = 24;
constexpr int32_t IGNORE_EVENT = 25;
constexpr int32_t NO_MACHINE_MODE = 26;
constexpr int32_t EXIT = 27;
constexpr int32_t CALL = 28;
constexpr int32_t CHANGE_TUNE = 29;
constexpr int32_t CHANGE_PAN = 30;
constexpr int32_t CHANGE_VOL = 31;
constexpr int32_t CHANGE_NOTE = 32;
constexpr int32_t CHANGE_VELO = 33;
constexpr int32_t INC = 34;
constexpr int32_t DEC = 35;
constexpr int32_t PLAY_NOTE = 36;
constexpr int32_t WAIT = 37;
constexpr int32_t SET_EVENT_MARK = 38;
constexpr int32_t SET_KILL_PRIORITY = 39;
constexpr int32_t FADE_OUT = 40;
constexpr int32_t FADE_IN = 41;
constexpr int32_t NOTE_OFF = 42;
constexpr int32_t SORT = 43;
constexpr int32_t IGNORE_CONTROLLER = 44;
constexpr int32_t SET_CONTROLLER = 45;
constexpr int32_t SET_RPN = 46;
constexpr int32_t SET_NRPN = 47;
constexpr int32_t LOAD_PATCH = 48;
constexpr int32_t RESET_ENGINE = 49;
constexpr int32_t UNLOAD_SLOT = 50;
constexpr int32_t RESET_RELEASE_TRIGGER = 51;
constexpr int32_t NEVER_TERMINATE = 52;
constexpr int32_t IGNORE_MIDI = 53;
constexpr int32_t SET_MIDI = 54;
constexpr int32_t DELAY_EVENT = 55;
constexpr int32_t READ_PERSISTENT = 56;
} // namespace stmtkind

// String expression kinds.
namespace stringkind
{
constexpr int32_t LITERAL = 1;
constexpr int32_t VARIABLE = 2; // value: variable index; operand: element or null
constexpr int32_t NUMBER = 3;   // operand shown as text
constexpr int32_t GROUP_NAME = 4;
constexpr int32_t FOLDER = 5;
constexpr int32_t CONCAT = 6; // left & right
} // namespace stringkind

// An integer expression or a condition.
class ScriptExprNode final : public ScriptNode
{
public:
    ScriptExprNode() noexcept : ScriptNode(0, 0) {}
    ~ScriptExprNode() override;
    void DetachChildren() noexcept override;
    void ListChildren(std::vector<ScriptNode*>& out) const override;

    int32_t value2 = 0;                        // the second array of array_equal
    // Not owned: where the value a variable reference without an element
    // reads is kept, when the compile could fix it (a script-wide integer,
    // button, knob or value edit); null for every other node. Set once the
    // tree is complete (ScriptProgram::LinkValueCells) and valid while the
    // program keeps its variables and controls, which outlive the tree.
    const int32_t* cell = nullptr;
    ScriptExprNode* operands[3] = {};          // operands 0..2: element index, left/right, arguments
    ScriptStringNode* stringOperand = nullptr; // operand 3: the text of find_group
    ScriptStmtNode* statement = nullptr;       // operand 4: a built-in with a result
    ScriptExprNode* next = nullptr;            // next argument or initializer
};

// A statement, or a case branch of select (kind 21: flag..high the bounds).
class ScriptStmtNode final : public ScriptNode
{
public:
    static constexpr int32_t ARGUMENTS = 8;

    ScriptStmtNode() noexcept : ScriptNode(0, -1) {}
    ~ScriptStmtNode() override;
    void DetachChildren() noexcept override;
    void ListChildren(std::vector<ScriptNode*>& out) const override;

    int32_t flag = 0; // note_off_no_cb 1; a case branch's low bound
    int32_t high = 0; // a case branch's high bound
    // Not owned: the value of the script-wide integer an assignment, inc or
    // dec changes, fixed when the compile ends like ScriptExprNode::cell;
    // null for other targets and kinds.
    int32_t* cell = nullptr;
    ScriptExprNode* args[ARGUMENTS] = {};
    ScriptStmtNode* body = nullptr;       // then-branch, loop body, first case branch, case body
    ScriptStmtNode* elseBody = nullptr;   // else-branch
    ScriptStringNode* text = nullptr;     // the string operand
    ScriptStmtNode* next = nullptr;       // the following statement or case branch
    ScriptStmtNode* continueAt = nullptr; // not owned: set on the last statement of a block
    ScriptFunction* function = nullptr;   // not owned: the function of a call (never set)
};

// A string expression.
class ScriptStringNode final : public ScriptNode
{
public:
    static constexpr int32_t MAX_LITERAL = 320;

    ScriptStringNode() noexcept : ScriptNode(0, 0) {}
    ~ScriptStringNode() override;
    void DetachChildren() noexcept override;
    void ListChildren(std::vector<ScriptNode*>& out) const override;

    char text[MAX_LITERAL + 1] = {};   // a literal's first 320 characters
    ScriptExprNode* operand = nullptr; // element index, number shown, group index or folder code
    ScriptStringNode* left = nullptr;  // concatenation
    ScriptStringNode* right = nullptr;
};

// One callback block: kind = callback type 1..8, value = the control
// variable of a ui_control callback, else -1.
class ScriptCallbackNode final : public ScriptNode
{
public:
    ScriptCallbackNode(int32_t type, int32_t control) noexcept : ScriptNode(type, control) {}
    ~ScriptCallbackNode() override;
    void DetachChildren() noexcept override;
    void ListChildren(std::vector<ScriptNode*>& out) const override;

    ScriptStmtNode* body = nullptr;
    ScriptCallbackNode* next = nullptr;
};

// One parameter of a function header.
class ScriptParamNode final : public ScriptNode
{
public:
    ScriptParamNode() noexcept : ScriptNode(0, 0) {}
    ~ScriptParamNode() override;
    void DetachChildren() noexcept override;
    void ListChildren(std::vector<ScriptNode*>& out) const override;

    int32_t variable = -1;
    int32_t byReference = 0;
    char prefix = 0; // the first character of the name
    ScriptParamNode* next = nullptr;
};

// Every node of a subtree (the root included), in no particular order.
void CollectSubtree(ScriptNode* root, std::vector<ScriptNode*>& out);
