#pragma once

// One compiled script of the script language with everything it needs while
// it runs: its variables, callbacks, UI controls, the event it works on and
// its messages.
//
// Design note. Every program (instrument) has 8 script slots and the multi
// 8 more; each holds a ScriptProgram bound to its engine (ScriptEngine), its
// global program index (instrument slot x 128 + program number, -1 for a
// multi script) and its script slot. A compile (ScriptCompile) runs the
// source text through the engine's source scanner (ScriptScanner) and the
// LALR(1) parser (ScriptParser.h), whose actions call the node factories
// below; they build the syntax tree (ScriptNode.h) that the statement
// interpreter walks. Every node a compile creates is registered, so that a
// syntax error can free them all (ReportSyntaxError) and the program is left
// without callbacks. Compile errors and warnings are kept as texts with their
// lines (ScriptDiagnostics.h): of the errors the last, of the warnings the
// first. After the compile the engine runs the init callback once and then
// one callback per event (RunCallback); a callback that waits is parked in
// the engine's queue and continued with ScriptResume.
//
// The factories check every construct against the compile context (the
// script kind: instrument for a program index of 0 or more, multi for a
// negative one; the callback being compiled), report what is wrong through
// ScriptError and let parsing go on, and fold operations on constants into
// constants (ScriptArithmetic.h), so that a run never computes what the text
// already fixes. Expressions nest at most MAX_EXPRESSION_DEPTH levels: a
// deeper one is an error and becomes the constant 0, which keeps the
// recursive evaluation of a run within a bounded stack. Functions are
// switched off: BeginFunction and the call statement report so, and their
// parameters become script-wide variables.
//
// Threads: a compile runs on the control thread with the engine or the
// instrument slot suspended, under the scanner's lock. Callbacks and resumes
// run on the audio thread under the engine lock (noexcept, no allocation).
// The UI flags are read and cleared by the user-interface thread.

#include "engine/content/String.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptNode.h"
#include "engine/script/ScriptUiControl.h"
#include "engine/script/ScriptVariable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class ScriptEngine;
struct EventHeader;

// Callback types.
namespace callbacktype
{
constexpr int32_t NONE = 0;
constexpr int32_t NOTE = 1;
constexpr int32_t RELEASE = 2;
constexpr int32_t CONTROLLER = 3;
constexpr int32_t INIT = 4;
constexpr int32_t UI_CONTROL = 5;
constexpr int32_t MIDI_IN = 6;
constexpr int32_t RPN = 7;
constexpr int32_t NRPN = 8;
} // namespace callbacktype

// Bits of the run state.
namespace runstate
{
constexpr int32_t RUNNING = 1;     // cleared by wait
constexpr int32_t PLAYED_NOTE = 2; // the run started a note with play_note
} // namespace runstate

// A parked callback run, as the engine's queue of waiting callbacks keeps
// it until it is due.
struct ScriptWaitRecord
{
    int32_t dueTime = 0;                      // sample position
    EventHeader* event = nullptr;             // the event the run works on
    const ScriptStmtNode* resumeAt = nullptr; // the statement to continue with
    int32_t callbackType = callbacktype::NONE;
    ScriptFunction* function = nullptr; // the current function (always none)
    int32_t programIndex = -1;
    int32_t scriptSlot = 0;
    // The program that parked the run and its compile generation: a resume
    // for another program, or for a tree compiled since, is dropped unrun.
    const ScriptProgram* script = nullptr;
    uint32_t generation = 0;
    uint8_t active = 0; // set by the queue
};

// Whether the name a equals the variable name b, letter case aside (ASCII).
bool ScriptNameEqualsIgnoringCase(std::string_view a, const char* b) noexcept;

class ScriptProgram
{
public:
    static constexpr int32_t SLOTS_AFFECTED_CAPACITY = 64;
    static constexpr int32_t KEYS = 128;
    // The deepest expression the compiler accepts, in node levels (a
    // constant is 1, "a + b" 2).
    static constexpr int32_t MAX_EXPRESSION_DEPTH = 64;
    static constexpr int32_t MAX_ARRAY_CELLS = 512;
    static constexpr int32_t MAX_CONTROLS = 36; // of each kind

    // Empty and unbound: no engine, program index and script slot -1.
    ScriptProgram();
    ~ScriptProgram();
    ScriptProgram(const ScriptProgram&) = delete;
    ScriptProgram& operator=(const ScriptProgram&) = delete;

    // Binds the program to its engine, global program index (-1 for a multi
    // script), script slot and the owning program's condition names (null
    // for a multi script).
    void Bind(ScriptEngine* owner, int32_t index, int32_t slot, std::vector<String>* conditions) noexcept;

    // Exchanges the storage of %GROUPS_AFFECTED: keeps min(capacity, count)
    // entries, takes the new buffer and capacity, and hands the old buffer
    // back for the caller to free. The caller holds the engine lock, so that
    // a run never sees half an exchange.
    std::unique_ptr<int16_t[]> SetGroupsAffectedBuffer(std::unique_ptr<int16_t[]> buffer,
                                                       int32_t capacity) noexcept;

    // Deletes every variable, the UI controls and the callbacks, empties the
    // error and warning texts and raises the UI layout flag. Keeps the
    // pending persistent values, the key-down set and the binding. Runs
    // parked in the engine's queue are dropped (their statements go).
    void Clear();

    // Compiles source: 0 after a compile (errors are in the error text), -1
    // for a null or empty text or an unbound program, which change nothing.
    // A compile replaces the callbacks a previous one left. Control thread.
    int32_t ScriptCompile(const char* source);

    // Runs the first callback of that type (for ui_control, the one the
    // event names) on event, which is the EventRecord of a note or release,
    // the ControllerRecord of a controller, rpn or nrpn, the UiControlRecord
    // of a ui_control and the MidiEventRecord of a midi_in callback (null
    // for init). A note or release run refills %GROUPS_AFFECTED and a
    // midi_in run %SLOTS_AFFECTED first, each only when the tree names it.
    // Answers the run state afterwards, or 0 (and changes nothing) when the
    // script has no such callback. Audio thread (init: control thread).
    int32_t RunCallback(int32_t type, EventHeader* event) noexcept;
    // Continues a parked run; answers the run state afterwards. Audio thread.
    // A record of another program or of an earlier compile is not run: the
    // hold it had on its event is given back and 0 answered.
    int32_t ScriptResume(const ScriptWaitRecord& wait) noexcept;
    // Every polyphonic variable's value of event slot target becomes that of
    // slot source, or its initial value when source is outside 0..8191.
    // Nothing when the two are equal or target is outside. Audio thread.
    void CopyPolyphonicSlot(int32_t source, int32_t target) noexcept;
    // The variable a user variable index stands for, following aliases;
    // null for indexes that name no variable and for unbound aliases.
    ScriptVariable* ResolveAlias(int32_t index) const noexcept;
    // The key-down set of %KEY_DOWN (keys 0..127; others are ignored).
    void SetKeyDown(int32_t key, bool down) noexcept;
    bool IsKeyDown(int32_t key) const noexcept;

    // ---- Persistent values (the text lines saved with a patch)

    // Empties lines and appends one line per persistent variable, in the
    // order of the variable list: "name value" for an integer and a button,
    // menu (its selected index), knob or value edit; "name text" for a
    // string; the name and " value" per element for an integer array (its
    // tail of equal values written once) and a table (its elements in use).
    void WritePersistentVariables(std::vector<String>& lines) const;
    // Applies one "name value" line to the script-wide variable of that name
    // (letter case aside): a built-in name and an unknown name do nothing,
    // values are taken without range checks, controls keep their flags.
    void RestorePersistentValue(const String& line) noexcept;
    // _read_persistent_var: in the init callback, applies the first pending
    // line for the user variable name (the name compared exactly) and drops
    // it; elsewhere, and for a name that is no user variable, a compile-error
    // report.
    void ReadPersistentVar(const char* name) noexcept;

    // ---- Compile services of the grammar and the factories

    // Stamps the scanner's line into node and registers it; null is ignored.
    // A node that cannot be registered is deleted (before it has children).
    void RegisterNode(ScriptNode* node);
    // A new registered node.
    template <typename Node, typename... Args> Node* NewNode(Args... args)
    {
        Node* node = new Node(args...);
        RegisterNode(node);
        return node;
    }
    // Takes node and everything below it out of the register and deletes
    // it; null is ignored.
    void DiscardNode(ScriptNode* node);
    template <typename... Nodes> void DiscardNodes(Nodes*... nodes) { (DiscardNode(nodes), ...); }
    // The syntax error path: reports message as a compile error, frees every
    // registered node and leaves the program without callbacks.
    void ReportSyntaxError(const char* message);
    // Appends a callback to the callback list; null is ignored.
    void AddCallback(ScriptCallbackNode* callback) noexcept;
    // The condition names: 1 when name is listed, 0 when not, -1 without a
    // list; SetCondition adds a name once, ResetCondition removes it.
    int32_t TestCondition(const char* name) const noexcept;
    void SetCondition(const char* name);
    void ResetCondition(const char* name);
    // Frees a name text of the scanner (and takes it off its pending list).
    void ReleaseText(char* text) noexcept;
    // The source scanner's line: the line of compile messages.
    int32_t CurrentLine() const noexcept;
    // The built-in constant id 0..236 of a name, else -1.
    int32_t LookupBuiltinConstant(const char* name) const noexcept;
    // The variable index of a name: 0..34 for a built-in variable, 32768 +
    // position for a user variable in the current scope (names compare
    // without regard to letter case), -1 unresolved. A polyphonic variable
    // outside note and release callbacks is reported and unresolved; then
    // *reported is set, so that the caller reports nothing more.
    int32_t ResolveName(const char* name, bool* reported = nullptr);
    // The user variable of index 32768 + position, else null.
    ScriptVariable* GetVariable(int32_t index) const noexcept;
    // Creates a variable of type (vartype) named name: an array gets
    // valueOrSize cells (1..512, reported and clamped outside), any other
    // type valueOrSize as its value. Outside the init callback only with
    // outsideInit. Answers its index, or -1 (a name already taken is
    // reported).
    int32_t AddVariable(const char* name, int32_t type, int32_t valueOrSize, bool outsideInit);
    bool IsMultiScript() const noexcept { return programIndex < 0; }

    // ---- Run-time reads (the thread that runs the script; no allocation)

    // What variable index reads: a built-in (ScriptBuiltinVariables.h) or a
    // user variable, element being the array element (0 for a scalar). An
    // element outside a user array or table warns with line and reads 0.
    int32_t ReadVariable(int32_t index, int32_t element, int32_t line) noexcept;
    // The event slot (0..8191) of the current note in a note or release
    // callback; -1 elsewhere.
    int32_t CurrentPolySlot() const noexcept;

    // ---- Node factories of the grammar actions. Each returns its new,
    // registered node or null, and takes over (uses or discards) the nodes
    // it is given. Name texts stay the caller's.

    // Statements by letter (kinds in ScriptNode.h); a is argument 0 and b
    // argument 1, or b argument 0 when a is null; flag is note_off's.
    ScriptStmtNode* MakeStatement(char letter, const char* name, ScriptExprNode* a, ScriptExprNode* b,
                                  int32_t flag = 0);
    ScriptStmtNode* MakeStringAssignment(const char* name, ScriptExprNode* index, ScriptStringNode* text);
    // if ('i'), while ('h'), select ('s').
    ScriptStmtNode* MakeControlStatement(char letter, ScriptExprNode* a, ScriptStmtNode* body,
                                         ScriptStmtNode* elseBody);
    void MakePersistent(const char* name);
    ScriptFunction* BeginFunction(const char* name);
    ScriptCallbackNode* EndFunction(ScriptFunction* header, ScriptParamNode* parameters,
                                    ScriptStmtNode* body);
    ScriptParamNode* MakeParameter(const char* name, int32_t byReference);

    ScriptExprNode* MakeConstant(int32_t number);
    ScriptExprNode* MakeVariableRef(const char* name, ScriptExprNode* element, int32_t byReference);
    ScriptStringNode* MakeStringVariableRef(const char* name, ScriptExprNode* element);
    ScriptExprNode* MakeBinary(ScriptExprNode* left, ScriptExprNode* right, char op);
    ScriptExprNode* MakeUnary(ScriptExprNode* operand, char op);
    ScriptExprNode* MakeInRange(ScriptExprNode* x, ScriptExprNode* low, ScriptExprNode* high, char op);
    ScriptExprNode* MakeSearch(const char* name, ScriptExprNode* searched);
    ScriptExprNode* MakeNumElements(const char* name);
    ScriptExprNode* MakeArrayEqual(const char* nameA, const char* nameB);
    ScriptExprNode* MakeSliceQuery(char letter, ScriptExprNode* a, ScriptExprNode* b);
    ScriptExprNode* MakeFindGroup(ScriptStringNode* text);

    // Declarations: kinds 'i', 'a', 's', 'S', 'c', 'p'; controls 'b', 'm',
    // 'k', 'K', 'P', 'T' (a statement node for knob, value edit, label and
    // table).
    void DeclareVariable(char kind, const char* name, ScriptExprNode* size, ScriptExprNode* initializers);
    ScriptStmtNode* DeclareUiControl(const char* name, ScriptExprNode* size, char kind, ScriptExprNode* a,
                                     ScriptExprNode* b, ScriptExprNode* c);

    // Built-in statements.
    ScriptStmtNode* MakePlayNote(ScriptExprNode* note, ScriptExprNode* velocity, ScriptExprNode* offset,
                                 ScriptExprNode* duration);
    ScriptStmtNode* MakeSetMidi(ScriptExprNode* channel, ScriptExprNode* command, ScriptExprNode* byte1,
                                ScriptExprNode* byte2);
    ScriptStmtNode* MakeGetEnginePar(ScriptExprNode* a, ScriptExprNode* b, ScriptExprNode* c,
                                     ScriptExprNode* d);
    ScriptStmtNode* MakeGetEngineParM(ScriptExprNode* a, ScriptExprNode* b, ScriptExprNode* c,
                                      ScriptExprNode* d);
    ScriptStmtNode* MakeSetEnginePar(ScriptExprNode* a, ScriptExprNode* b, ScriptExprNode* c,
                                     ScriptExprNode* d, ScriptExprNode* e, int32_t asynchronous);
    ScriptStmtNode* MakeSetEngineParM(ScriptExprNode* a, ScriptExprNode* b, ScriptExprNode* c,
                                      ScriptExprNode* d, ScriptExprNode* e, int32_t asynchronous);
    // change_tune ('t'), change_pan ('p'), change_vol ('v').
    ScriptStmtNode* MakeChangeEventParam(char letter, ScriptExprNode* event, ScriptExprNode* value,
                                         ScriptExprNode* relative);
    ScriptStmtNode* MakeLoadIrSample(ScriptStringNode* path, ScriptExprNode* a, ScriptExprNode* b);
    ScriptStmtNode* MakeLoadIrSampleM(ScriptStringNode* path, ScriptExprNode* a, ScriptExprNode* b,
                                      ScriptExprNode* c);
    ScriptStmtNode* MakeLoadPatch(ScriptStringNode* path, ScriptExprNode* slot);
    ScriptStmtNode* MakeAddMenuItem(const char* control, ScriptStringNode* text, ScriptExprNode* value);
    // add_text_line (append 1) and set_text (append 0).
    ScriptStmtNode* MakeSetControlText(const char* control, ScriptStringNode* text, int32_t append);
    ScriptStmtNode* MakeMoveControl(const char* control, ScriptExprNode* x, ScriptExprNode* y);
    ScriptStmtNode* MakeFadeOut(ScriptExprNode* event, ScriptExprNode* time, ScriptExprNode* stop);
    ScriptStmtNode* MakeFadeIn(ScriptExprNode* event, ScriptExprNode* time);
    ScriptStmtNode* MakeSetEventPar(ScriptExprNode* event, ScriptExprNode* index, ScriptExprNode* value);
    ScriptStmtNode* MakeMessage(ScriptStringNode* text);

    // A node that nests deeper than MAX_EXPRESSION_DEPTH is reported,
    // discarded and replaced by the constant 0; others come back as they are.
    ScriptExprNode* CapDepth(ScriptExprNode* node);
    ScriptStringNode* CapDepth(ScriptStringNode* node);
    // The value of an expression while compiling (the run's event is not
    // looked at).
    int32_t EvaluateAtCompile(const ScriptExprNode* node) noexcept;

    // ---- State

    ScriptEngine* engine = nullptr;
    int32_t programIndex = -1;
    int32_t scriptSlot = -1;
    int32_t runState = 0;
    EventHeader* currentEvent = nullptr;

    // %GROUPS_AFFECTED and %SLOTS_AFFECTED.
    std::unique_ptr<int16_t[]> groupsAffected;
    int16_t groupsAffectedCount = 0;
    int32_t groupsAffectedCapacity = 0;
    int16_t slotsAffected[SLOTS_AFFECTED_CAPACITY] = {};
    int16_t slotsAffectedCount = 0;

    ScriptFunction* currentFunction = nullptr; // always null: functions are switched off
    std::vector<std::unique_ptr<ScriptVariable>> variables;
    ScriptCallbackNode* callbacks = nullptr; // owned list
    // The first callback of each kind in the list (the one that runs for
    // it), kept by AddCallback and ForgetCallbacks: events find theirs
    // without walking the list.
    static constexpr int32_t CALLBACK_KINDS = callbacktype::NRPN + 1;
    const ScriptCallbackNode* firstOfKind[CALLBACK_KINDS] = {};
    uint32_t keyDown[KEYS / 32] = {};
    std::vector<ScriptNode*> nodeRegister; // the nodes of the compile in progress
    std::vector<String>* conditionNames = nullptr;

    ScriptDiagnosticText errorText;
    ScriptDiagnosticText warningText;
    int32_t errorLine = 0;
    int32_t warningLine = 0;
    // The saved lines for the next init callback, applied after it (or in it
    // by _read_persistent_var).
    std::vector<String> pendingPersistentValues;
    // Counts the syntax trees the program had: raised by every compile and
    // Clear, so that a parked run of an older tree is known.
    uint32_t compileGeneration = 0;
    // Compiling: the type of the callback being compiled (0 outside one);
    // running: the type of the running callback.
    int32_t callbackType = callbacktype::NONE;
    // Running: the line of the statement being run (as messages show it).
    int32_t runLine = 0;
    // Whether the tree names %GROUPS_AFFECTED or %SLOTS_AFFECTED anywhere:
    // set while it compiles (ResolveName), cleared by every compile and by
    // Clear. Only a tree that can read a list has it filled for each note,
    // release or midi_in run; the others skip the engine's search.
    bool namesGroupsAffected = false;
    bool namesSlotsAffected = false;

    std::vector<ScriptUiButton> buttons;
    std::vector<ScriptUiMenu> menus;
    std::vector<ScriptUiKnob> knobs;
    std::vector<ScriptUiValueEdit> valueEdits;
    std::vector<ScriptUiLabel> labels;
    std::vector<ScriptUiTable> tables;
    std::atomic<bool> uiLayoutChanged{false};
    std::atomic<bool> uiValuesChanged{false};

private:
    void DeleteCallbacks() noexcept;
    // Empties the list (its nodes freed elsewhere or gone) and the table.
    void ForgetCallbacks() noexcept;
    // Frees every registered node (each detached first) and empties the
    // register.
    void FreeRegisteredNodes() noexcept;
    // Empties the register without deleting (the nodes belong to the tree)
    // and frees the scanner's pending texts. Under the scanner's lock.
    void EndCompile() noexcept;
    // Points the cell of every variable reference and integer assignment of
    // the finished tree (the register's nodes) at the value it reads or
    // changes, where that value has a fixed place: the compile has declared
    // every variable and control by then, so no list grows under the
    // pointers afterwards.
    void LinkValueCells() noexcept;
    const ScriptCallbackNode* FindCallback(int32_t type, const EventHeader* event) const noexcept;
    void RefillGroupsAffected(const EventHeader& event) noexcept;
    void RefillSlotsAffected(const EventHeader& event) noexcept;
    // A new syntax tree replaces the old one: the engine drops the parked
    // runs of the old one, and the generation moves on.
    void RetireParkedRuns() noexcept;
};
