/*
 * Compiles one script's text into a tree of callbacks and runs them on the variables and control
 * records the script declared. ScriptCompile drives the parser under the scanner's lock; nodes are
 * entered in nodeRegister as the tree grows, names become indices, and LinkValueCells then stores
 * direct value pointers in the finished nodes. RunCallback finds the callback for an event, sets
 * currentEvent and callbackType, on which variable reads depend, and passes the body to the
 * interpreter; ScriptResume continues a body that waited. Indices below USER_VARIABLE_BASE mean
 * built-ins, those from it upward positions in variables. Parked waits point into the tree, so
 * they are retired before an old tree is deleted.
 */
#include "engine/script/ScriptProgram.h"

#include "engine/base/EventRecords.h"
#include "engine/script/BuiltinNameScanner.h"
#include "engine/script/ScriptBuiltinVariables.h"
#include "engine/script/ScriptConstants.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptEngine.h"
#include "engine/script/ScriptEvaluator.h"
#include "engine/script/ScriptInterpreter.h"
#include "engine/script/ScriptParser.h"
#include "engine/script/ScriptScanner.h"
#include "engine/script/ScriptToken.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <typeinfo>
#include <unordered_set>

namespace
{
// The fallback scanner is built once, on first use, so that names can be looked up before Bind has
// set an engine.
const BuiltinNameScanner& NameScannerOf(const ScriptEngine* engine) noexcept
{
    static const BuiltinNameScanner unbound;
    return engine != nullptr ? engine->GetBuiltinNameScanner() : unbound;
}
} // namespace

// Folds only the ASCII letters A to Z, so the result does not depend on the locale. b must be a
// zero-terminated string, not null.
bool ScriptNameEqualsIgnoringCase(std::string_view a, const char* b) noexcept
{
    size_t i = 0;
    for (; i < a.size(); ++i)
    {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        // Stops at the end of b, so a longer a never makes the loop read past the terminator.
        if (y == 0)
            return false;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    // a may be just the beginning of b: "vol" against "volume" leaves the loop with i = 3, finds
    // 'u' there and gives false.
    return b[i] == '\0';
}

ScriptProgram::ScriptProgram() = default;

// The waits go first because their records hold pointers to statements and functions of the tree
// deleted next.
ScriptProgram::~ScriptProgram()
{
    RetireParkedRuns();
    DeleteCallbacks();
}

// Works in two ways: the engine drops the waits it holds for this program, and the new generation
// makes ScriptResume turn away any record made before. Call it before the tree is freed.
void ScriptProgram::RetireParkedRuns() noexcept
{
    if (engine != nullptr)
        engine->PurgeScriptWaits(*this);
    ++compileGeneration;
}

// The engine and the condition list are kept as plain pointers and are not owned. The engine must
// still exist when the program is destroyed, since the destructor calls it to purge waits; a null
// condition list is allowed.
void ScriptProgram::Bind(ScriptEngine* owner, int32_t index, int32_t slot,
                         std::vector<String>* conditions) noexcept
{
    engine = owner;
    programIndex = index;
    scriptSlot = slot;
    conditionNames = conditions;
}

// Swaps in a new buffer and returns the old one, so the caller decides when it is freed. The
// entries that fit are carried over: with a count of 5 and a capacity of 3, the first 3 are copied
// and the count becomes 3.
std::unique_ptr<int16_t[]> ScriptProgram::SetGroupsAffectedBuffer(std::unique_ptr<int16_t[]> buffer,
                                                                  int32_t capacity) noexcept
{
    // Without a buffer the capacity counts as 0, so nothing is copied to a null pointer and the
    // stored capacity matches.
    if (buffer == nullptr || capacity < 0)
        capacity = 0;
    const int32_t kept = std::min<int32_t>(groupsAffectedCount, capacity);
    if (kept > 0)
        std::copy_n(groupsAffected.get(), kept, buffer.get());
    groupsAffected.swap(buffer);
    groupsAffectedCapacity = capacity;
    groupsAffectedCount = static_cast<int16_t>(std::max(kept, 0));
    return buffer;
}

// Brings the program back to its state before a compile, but leaves the engine binding, the
// condition list and pendingPersistentValues alone. Nodes may hold pointers into the variables and
// control lists, so no callback may run between clearing those and deleting the tree.
void ScriptProgram::Clear()
{
    RetireParkedRuns();
    variables.clear();
    buttons.clear();
    menus.clear();
    knobs.clear();
    valueEdits.clear();
    labels.clear();
    tables.clear();
    DeleteCallbacks();
    namesGroupsAffected = false;
    namesSlotsAffected = false;
    errorText.Clear();
    warningText.Clear();
    errorLine = 0;
    warningLine = 0;
    // The release order lets a thread that reads the flag with acquire order also see the lists as
    // emptied above.
    uiLayoutChanged.store(true, std::memory_order_release);
}

void ScriptProgram::DeleteCallbacks() noexcept
{
    delete callbacks; // the whole list and every tree below it
    ForgetCallbacks();
}

// Drops the pointers without freeing anything, for callers that have already freed the nodes
// through the register. The entries of firstOfKind point into the same list, so both must be reset
// together.
void ScriptProgram::ForgetCallbacks() noexcept
{
    callbacks = nullptr;
    std::fill(std::begin(firstOfKind), std::end(firstOfKind), nullptr);
}

// ---------------------------------------------------------------------------
// Compile.

int32_t ScriptProgram::ScriptCompile(const char* source)
{
    // A type left over from an earlier run could otherwise make ResolveName accept polyphonic
    // variables outside note and release callbacks.
    callbackType = callbacktype::NONE;
    // Returns before anything is touched, so an earlier tree stays usable. Past this point the
    // result is 0 even after a syntax error or a lack of memory; those are reported as script
    // errors instead.
    if (source == nullptr || source[0] == '\0' || engine == nullptr)
        return -1;

    ScriptScanner& scanner = engine->GetSourceScanner();
    // The scanner belongs to the engine, not to this program, so its input and pending texts must
    // stay ours until EndCompile has run; the guard lasts to the end of the function.
    std::lock_guard<std::mutex> guard(scanner.Lock());
    RetireParkedRuns();
    DeleteCallbacks();
    namesGroupsAffected = false;
    namesSlotsAffected = false;
    scanner.SetInput(source);
    try
    {
        ScriptParse(*this);
        // Read the rest of the text, so that nothing of it is left for the
        // next compile. Name texts go to the pending list, literals are ours.
        ScriptTokenValue value{};
        for (int32_t token = scanner.NextToken(value); token > 0; token = scanner.NextToken(value))
            if (token == scripttoken::STRING)
                delete[] value.text;
        // Has to wait until parsing is over, because a control list that still grows may move its
        // records, and has to come before EndCompile, which empties the register it walks.
        LinkValueCells();
    }
    catch (const std::bad_alloc&)
    {
        // Nodes of a half-built tree may not hang below any callback yet, so they are freed
        // through the register. The callback list is then only forgotten, as deleting it would
        // free its nodes a second time.
        FreeRegisteredNodes();
        ForgetCallbacks();
        scanner.SetInput(nullptr);
        ScriptError(*this, "out of memory");
    }
    EndCompile();
    return 0;
}

// Gives nodes a direct pointer to the value they read or change; a null cell means the full path.
// Arrays, tables, menus and polyphonic variables stay null because their value depends on an
// element, a chosen item or the current event. Pointers into the control lists hold only as long
// as those vectors do not reallocate.
void ScriptProgram::LinkValueCells() noexcept
{
    const auto controlCell = [](auto& controls, int32_t record) noexcept -> int32_t*
    {
        return record >= 0 && static_cast<size_t>(record) < controls.size()
                   ? &controls[static_cast<size_t>(record)].value
                   : nullptr;
    };
    // The place of the value variable index reads, as ReadVariable finds it.
    // An alias keeps the full path, which follows its binding.
    const auto cellOf = [this, &controlCell](int32_t index) noexcept -> int32_t*
    {
        ScriptVariable* variable = GetVariable(index);
        if (variable == nullptr)
            return nullptr;
        // The integer in a control's variable is the index of its record, not the control's value.
        const auto record = [variable]() noexcept
        { return static_cast<ScriptIntVariable*>(variable)->value; };
        switch (variable->type)
        {
        case vartype::INTEGER:
        case vartype::CONSTANT:
            return &static_cast<ScriptIntVariable*>(variable)->value;
        case vartype::BUTTON:
            return controlCell(buttons, record());
        case vartype::KNOB:
            return controlCell(knobs, record());
        case vartype::VALUE_EDIT:
            return controlCell(valueEdits, record());
        default:
            return nullptr;
        }
    };
    // The register holds every node of the finished tree (the final node
    // classes are told apart by their type).
    for (ScriptNode* node : nodeRegister)
    {
        if (typeid(*node) == typeid(ScriptExprNode))
        {
            auto* e = static_cast<ScriptExprNode*>(node);
            // An element expression is still evaluated at run time (it may
            // have effects), so such references keep the full path.
            if (e->kind == exprkind::VARIABLE && e->operands[0] == nullptr)
                e->cell = cellOf(e->value);
        }
        else if (typeid(*node) == typeid(ScriptStmtNode))
        {
            auto* st = static_cast<ScriptStmtNode*>(node);
            // Only plain integers: a control's assignment keeps its limits.
            const bool integerChange =
                st->kind == stmtkind::ASSIGN || st->kind == stmtkind::INC || st->kind == stmtkind::DEC;
            // The type test below sees the variable itself, not what an alias refers to, so
            // changes through an alias get no cell.
            ScriptVariable* target = integerChange ? GetVariable(st->value) : nullptr;
            if (target != nullptr && target->type == vartype::INTEGER)
                st->cell = &static_cast<ScriptIntVariable&>(*target).value;
        }
    }
}

// Emptying the register frees no node: from here on the tree is owned through the callback list
// alone.
void ScriptProgram::EndCompile() noexcept
{
    nodeRegister.clear();
    if (engine != nullptr)
        engine->GetSourceScanner().FreePendingTexts();
}

// Takes ownership of the node, even when it throws. The line recorded is the one the scanner has
// reached when the node is made.
void ScriptProgram::RegisterNode(ScriptNode* node)
{
    if (node == nullptr)
        return;
    node->line = CurrentLine();
    try
    {
        nodeRegister.push_back(node);
    }
    catch (...)
    {
        delete node; // registered nodes are created childless, so this frees it alone
        throw;
    }
}

// Frees a node with everything below it during the compile. The register entries go first; left in
// place, they would lead LinkValueCells or FreeRegisteredNodes to freed memory.
void ScriptProgram::DiscardNode(ScriptNode* node)
{
    if (node == nullptr)
        return;
    std::vector<ScriptNode*> doomed;
    CollectSubtree(node, doomed);
    if (doomed.size() == 1)
    {
        // Folded operands were registered last: search from the end.
        const auto it = std::find(nodeRegister.rbegin(), nodeRegister.rend(), node);
        // A reverse iterator's base lies one element further on, hence the step. For the last of 4
        // entries, std::next(it).base() is begin() + 3, the entry itself.
        if (it != nodeRegister.rend())
            nodeRegister.erase(std::next(it).base());
    }
    else
    {
        // With a set, one pass over the register removes the whole subtree instead of one search
        // per node.
        const std::unordered_set<ScriptNode*> set(doomed.begin(), doomed.end());
        std::erase_if(nodeRegister, [&set](ScriptNode* n) { return set.count(n) != 0; });
    }
    delete node;
}

// Afterwards callbacks and firstOfKind may still point at freed nodes, so callers must follow with
// ForgetCallbacks.
void ScriptProgram::FreeRegisteredNodes() noexcept
{
    // Detached first, every node is freed exactly once, whatever links the
    // half-built tree holds.
    for (ScriptNode* node : nodeRegister)
        node->DetachChildren();
    for (ScriptNode* node : nodeRegister)
        delete node;
    nodeRegister.clear();
}

// Only the tree is thrown away; variables and control records declared before the error stay.
void ScriptProgram::ReportSyntaxError(const char* message)
{
    ScriptError(*this, message);
    FreeRegisteredNodes();
    ForgetCallbacks();
    // The callbacks bound to controls went with the other nodes.
    const auto unbind = [](auto& controls)
    {
        for (ScriptUiControl& control : controls)
            control.callback = nullptr;
    };
    unbind(buttons);
    unbind(menus);
    unbind(knobs);
    unbind(valueEdits);
    unbind(labels);
    unbind(tables);
}

// Appends, so the list keeps the order of the calls. When a kind occurs twice, firstOfKind keeps
// the earlier callback and FindCallback returns that one; a kind outside the table is reachable
// only through the list.
void ScriptProgram::AddCallback(ScriptCallbackNode* callback) noexcept
{
    if (callback == nullptr)
        return;
    if (callback->kind >= 0 && callback->kind < CALLBACK_KINDS && firstOfKind[callback->kind] == nullptr)
        firstOfKind[callback->kind] = callback;
    if (callbacks == nullptr)
    {
        callbacks = callback;
        return;
    }
    ScriptCallbackNode* last = callbacks;
    while (last->next != nullptr)
        last = last->next;
    last->next = callback;
}

// Gives 1 when the condition is set, 0 when it is not and -1 when there is no list. Unlike
// variable names, condition names are compared with case; a null name counts as the empty one.
int32_t ScriptProgram::TestCondition(const char* name) const noexcept
{
    if (conditionNames == nullptr)
        return -1;
    for (const String& condition : *conditionNames)
        if (std::strcmp(condition.CStr(), name != nullptr ? name : "") == 0)
            return 1;
    return 0;
}

void ScriptProgram::SetCondition(const char* name)
{
    // The test for 0 rules out both a missing list and a name already present. Without duplicates,
    // the single erase in ResetCondition is enough.
    if (conditionNames != nullptr && TestCondition(name) == 0)
        conditionNames->emplace_back(name != nullptr ? name : "");
}

void ScriptProgram::ResetCondition(const char* name)
{
    if (conditionNames == nullptr)
        return;
    const char* text = name != nullptr ? name : "";
    const auto it =
        std::find_if(conditionNames->begin(), conditionNames->end(),
                     [text](const String& condition) { return std::strcmp(condition.CStr(), text) == 0; });
    if (it != conditionNames->end())
        conditionNames->erase(it);
}

// Texts handed out by the scanner may be on its pending list, so they go back through it; a plain
// delete would leave the entry behind for FreePendingTexts.
void ScriptProgram::ReleaseText(char* text) noexcept
{
    if (engine != nullptr)
        engine->GetSourceScanner().ReleaseText(text);
    else
        delete[] text;
}

int32_t ScriptProgram::CurrentLine() const noexcept
{
    return engine != nullptr ? engine->GetSourceScanner().Line() : 0;
}

// Lookup numbers the constants below BUILTIN_CONSTANT_COUNT and the built-in variables from there
// up, so a variable's name gives -1 here.
int32_t ScriptProgram::LookupBuiltinConstant(const char* name) const noexcept
{
    const int32_t id = NameScannerOf(engine).Lookup(name);
    return id < BUILTIN_CONSTANT_COUNT ? id : -1;
}

// Returns a built-in variable's number, USER_VARIABLE_BASE plus a position in variables, or -1.
// While currentFunction is set, only that function's own variables can match, neither built-ins
// nor globals. reported tells the caller that -1 already came with an error message, so that it
// does not add a second one.
int32_t ScriptProgram::ResolveName(const char* name, bool* reported)
{
    if (reported != nullptr)
        *reported = false;
    if (name == nullptr)
        return -1;
    if (currentFunction == nullptr)
    {
        const int32_t id = NameScannerOf(engine).Lookup(name);
        if (id >= BUILTIN_CONSTANT_COUNT)
        {
            const int32_t number = id - BUILTIN_CONSTANT_COUNT;
            // Noted here so that RunCallback and ScriptResume refill these lists only for scripts
            // that name them.
            namesGroupsAffected = namesGroupsAffected || number == builtinvar::GROUPS_AFFECTED;
            namesSlotsAffected = namesSlotsAffected || number == builtinvar::SLOTS_AFFECTED;
            return number;
        }
    }
    for (size_t i = 0; i < variables.size(); ++i)
    {
        const ScriptVariable& variable = *variables[i];
        if (variable.scope != currentFunction || !ScriptNameEqualsIgnoringCase(name, variable.name.CStr()))
            continue;
        if (variable.type == vartype::POLYPHONIC && callbackType != callbacktype::NOTE &&
            callbackType != callbacktype::RELEASE)
        {
            ScriptError(*this, "polyphonic variable not allowed in this callback!");
            if (reported != nullptr)
                *reported = true;
            return -1;
        }
        return USER_VARIABLE_BASE + static_cast<int32_t>(i);
    }
    return -1;
}

// Gives null for built-in indices, negative ones and positions past the end, so callers can pass
// on a failed ResolveName unchecked. Aliases are returned as they are; ResolveAlias follows them.
ScriptVariable* ScriptProgram::GetVariable(int32_t index) const noexcept
{
    if (index < USER_VARIABLE_BASE)
        return nullptr;
    const auto position = static_cast<size_t>(index - USER_VARIABLE_BASE);
    return position < variables.size() ? variables[position].get() : nullptr;
}

// ---------------------------------------------------------------------------
// Runs.

const ScriptCallbackNode* ScriptProgram::FindCallback(int32_t type, const EventHeader* event) const noexcept
{
    if (type == callbacktype::UI_CONTROL)
    {
        // A ui_control event names the callback of its control.
        const void* named =
            event != nullptr ? static_cast<const UiControlRecord*>(event)->scriptCallback : nullptr;
        // The event's pointer is only compared with the listed callbacks and not followed, so one
        // that is not in the current list gives null.
        for (const ScriptCallbackNode* c = callbacks; c != nullptr; c = c->next)
            if (c->kind == type && c == named)
                return c;
        return nullptr;
    }
    if (type >= 0 && type < CALLBACK_KINDS)
        return firstOfKind[type];
    // Kinds outside firstOfKind are found by walking the list, again with the first one winning.
    for (const ScriptCallbackNode* c = callbacks; c != nullptr; c = c->next)
        if (c->kind == type)
            return c;
    return nullptr;
}

// The event must really be an EventRecord, which is why the callers check for note and release
// callbacks first.
void ScriptProgram::RefillGroupsAffected(const EventHeader& event) noexcept
{
    if (engine == nullptr)
        return;
    const auto& note = static_cast<const EventRecord&>(event);
    engine->FillNoteCallbackEvent(programIndex, note.channel, note.note, note.velocity, groupsAffectedCount,
                                  groupsAffected.get(),
                                  groupsAffected != nullptr ? groupsAffectedCapacity : 0);
}

void ScriptProgram::RefillSlotsAffected(const EventHeader& event) noexcept
{
    if (engine != nullptr)
        engine->FillMidiCallbackEvent(event.channel, slotsAffectedCount, slotsAffected,
                                      SLOTS_AFFECTED_CAPACITY);
}

// Returns 0 when the script has no such callback, otherwise the run state the interpreter left.
// The event and type must be set before the body runs, since polyphonic reads look at both.
int32_t ScriptProgram::RunCallback(int32_t type, EventHeader* event) noexcept
{
    const ScriptCallbackNode* callback = FindCallback(type, event);
    if (callback == nullptr)
        return 0;
    currentEvent = event;
    callbackType = type;
    if (type == callbacktype::INIT)
        uiLayoutChanged.store(true, std::memory_order_release);
    if (event != nullptr && (type == callbacktype::NOTE || type == callbacktype::RELEASE))
    {
        if (namesGroupsAffected)
            RefillGroupsAffected(*event);
    }
    else if (event != nullptr && type == callbacktype::MIDI_IN && namesSlotsAffected)
        RefillSlotsAffected(*event);

    runState = runstate::RUNNING;
    ScriptExecStatements(*this, callback->body, nullptr);

    if (type == callbacktype::INIT)
    {
        // Values saved with the patch replace what the init callback set.
        for (const String& line : pendingPersistentValues)
            RestorePersistentValue(line);
        // Each saved line is applied once. Lines already taken by ReadPersistentVar were erased
        // there, so what the init callback assigned after reading them is not overwritten.
        pendingPersistentValues.clear();
    }
    return runState;
}

int32_t ScriptProgram::ScriptResume(const ScriptWaitRecord& wait) noexcept
{
    if (wait.script != this || wait.generation != compileGeneration)
    {
        // A stale wait still counts as a holder of its event, so the count is lowered although
        // nothing is resumed.
        if (wait.event != nullptr && wait.event->holdCount > 0)
            --wait.event->holdCount;
        return 0;
    }
    currentEvent = wait.event;
    callbackType = wait.callbackType;
    // The wait may have happened inside a script function, so that function becomes current again
    // before its statements continue.
    currentFunction = wait.function;
    if (wait.event != nullptr)
    {
        wait.event->time = wait.dueTime;
        if (wait.event->holdCount > 0)
            --wait.event->holdCount; // one waiting callback fewer
        if (namesGroupsAffected &&
            (wait.callbackType == callbacktype::NOTE || wait.callbackType == callbacktype::RELEASE))
            RefillGroupsAffected(*wait.event); // the note may have changed meanwhile
    }
    runState = runstate::RUNNING;
    ScriptExecStatements(*this, wait.resumeAt, nullptr);
    return runState;
}

// A source outside the slots resets the target: with source -1 and target 5, slot 5 of each
// polyphonic variable gets its initial value.
void ScriptProgram::CopyPolyphonicSlot(int32_t source, int32_t target) noexcept
{
    constexpr int32_t slots = ScriptPolyVariable::EVENT_SLOTS;
    if (source == target || target < 0 || target >= slots)
        return;
    for (const std::unique_ptr<ScriptVariable>& variable : variables)
    {
        if (variable->type != vartype::POLYPHONIC)
            continue;
        auto& poly = static_cast<ScriptPolyVariable&>(*variable);
        poly.values[target] = source >= 0 && source < slots ? poly.values[source] : poly.initialValue;
    }
}

ScriptVariable* ScriptProgram::ResolveAlias(int32_t index) const noexcept
{
    ScriptVariable* variable = GetVariable(index);
    // An alias chain cannot be longer than the list without a loop in it.
    for (size_t steps = 0; variable != nullptr && variable->type == vartype::ALIAS; ++steps)
    {
        // With 3 variables, two of which are aliases of each other, the third step still lands on
        // an alias and the next check gives null instead of looping forever.
        if (steps >= variables.size())
            return nullptr;
        variable = GetVariable(static_cast<ScriptRefVariable*>(variable)->value);
    }
    return variable;
}

void ScriptProgram::SetKeyDown(int32_t key, bool down) noexcept
{
    if (key < 0 || key >= KEYS)
        return;
    // Each word holds 32 keys: key 60 is bit 28 of word 1.
    const uint32_t bit = 1u << (key & 31);
    if (down)
        keyDown[key >> 5] |= bit;
    else
        keyDown[key >> 5] &= ~bit;
}

bool ScriptProgram::IsKeyDown(int32_t key) const noexcept
{
    return key >= 0 && key < KEYS && (keyDown[key >> 5] & (1u << (key & 31))) != 0;
}

// The callback type is tested before the cast, because only note and release events are read as an
// EventRecord. Gives -1 when there is no usable slot.
int32_t ScriptProgram::CurrentPolySlot() const noexcept
{
    if (currentEvent == nullptr || (callbackType != callbacktype::NOTE && callbackType != callbacktype::RELEASE))
        return -1;
    const int32_t slot = static_cast<const EventRecord*>(currentEvent)->polySlot;
    return slot >= 0 && slot < ScriptPolyVariable::EVENT_SLOTS ? slot : -1;
}

// Reads a value at run time without ever failing: whatever cannot be resolved reads as 0. element
// matters for arrays, tables and built-ins, and line serves only the warning text.
int32_t ScriptProgram::ReadVariable(int32_t index, int32_t element, int32_t line) noexcept
{
    if (index < USER_VARIABLE_BASE)
        return index >= 0 ? ScriptReadBuiltin(*this, index, element) : 0;
    const ScriptVariable* variable = ResolveAlias(index);
    if (variable == nullptr)
        return 0;
    const auto controlValue = [](const auto& controls, int32_t record) noexcept -> int32_t
    {
        return record >= 0 && static_cast<size_t>(record) < controls.size() ? controls[static_cast<size_t>(record)].value
                                                                            : 0;
    };
    const auto outOfBounds = [this, line]() noexcept
    {
        ScriptWarningFormat(*this, "array index out of bounds (using default value 0)! Line: %d, Program: %d", line,
                            programIndex);
        return 0;
    };
    switch (variable->type)
    {
    case vartype::INTEGER:
    case vartype::CONSTANT:
        return static_cast<const ScriptIntVariable*>(variable)->value;
    case vartype::POLYPHONIC:
    {
        // Outside a note or release callback there is no slot to read, so the variable gives 0.
        const int32_t slot = CurrentPolySlot();
        return slot >= 0 ? static_cast<const ScriptPolyVariable*>(variable)->values[slot] : 0;
    }
    case vartype::INT_ARRAY:
    {
        const auto& cells = static_cast<const ScriptIntArrayVariable*>(variable)->cells;
        if (element < 0 || static_cast<size_t>(element) >= cells.size())
            return outOfBounds();
        return cells[static_cast<size_t>(element)];
    }
    case vartype::BUTTON:
        return controlValue(buttons, static_cast<const ScriptIntVariable*>(variable)->value);
    case vartype::KNOB:
        return controlValue(knobs, static_cast<const ScriptIntVariable*>(variable)->value);
    case vartype::VALUE_EDIT:
        return controlValue(valueEdits, static_cast<const ScriptIntVariable*>(variable)->value);
    case vartype::MENU:
    {
        const int32_t record = static_cast<const ScriptIntVariable*>(variable)->value;
        if (record < 0 || static_cast<size_t>(record) >= menus.size())
            return 0;
        const ScriptUiMenu& menu = menus[static_cast<size_t>(record)];
        if (menu.value < 0 || static_cast<size_t>(menu.value) >= menu.items.size())
            return 0;
        // A menu's value is the position of the chosen item, while the script reads the number
        // attached to it: with items numbered 10 and 20 and a value of 1, the result is 20.
        return menu.items[static_cast<size_t>(menu.value)].second;
    }
    case vartype::TABLE:
    {
        const int32_t record = static_cast<const ScriptIntVariable*>(variable)->value;
        if (record < 0 || static_cast<size_t>(record) >= tables.size())
            return 0;
        const ScriptUiTable& table = tables[static_cast<size_t>(record)];
        // size may be larger than the cell array, so the smaller of the two is the limit.
        if (element < 0 || element >= std::min(table.size, ScriptUiTable::MAX_CELLS))
            return outOfBounds();
        return table.cells[element];
    }
    default:
        return 0;
    }
}

// Limits how deep any walk down the tree can go. The node passed in is freed when it is too deep,
// so callers must continue with the returned one; the constant 0 lets the parse carry on after the
// error.
ScriptExprNode* ScriptProgram::CapDepth(ScriptExprNode* node)
{
    if (node == nullptr || node->depth <= MAX_EXPRESSION_DEPTH)
        return node;
    ScriptErrorFormat(*this, "expression nested too deeply (more than %d levels)", MAX_EXPRESSION_DEPTH);
    DiscardNode(node);
    return MakeConstant(0);
}

// As for expressions, but an empty literal takes the node's place, because the parser needs a
// string node here.
ScriptStringNode* ScriptProgram::CapDepth(ScriptStringNode* node)
{
    if (node == nullptr || node->depth <= MAX_EXPRESSION_DEPTH)
        return node;
    ScriptErrorFormat(*this, "expression nested too deeply (more than %d levels)", MAX_EXPRESSION_DEPTH);
    DiscardNode(node);
    ScriptStringNode* empty = NewNode<ScriptStringNode>();
    empty->kind = stringkind::LITERAL;
    return empty;
}

int32_t ScriptProgram::EvaluateAtCompile(const ScriptExprNode* node) noexcept
{
    // A previous run may have left a pointer to an event that is gone.
    EventHeader* const event = currentEvent;
    // With no event, CurrentPolySlot gives -1 and polyphonic variables read as 0. The old pointer
    // is put back afterwards, unread.
    currentEvent = nullptr;
    const int32_t value = ScriptEvalExpression(*this, node);
    currentEvent = event;
    return value;
}
