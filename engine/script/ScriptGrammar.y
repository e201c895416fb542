/* The grammar of the script language, for GNU Bison (LALR(1), default
   reductions, operator precedence), its rules in the order that numbers them
   in the language's definition. Where two error productions end at the same
   place ("if (" and an integer expression that cannot begin, say), the
   look-ahead decides between them, and failing that the default reduction.

   Values. Name tokens carry texts of the scanner's pending list (every
   action that takes one releases it); string literals carry texts the parser
   owns (the action that takes one frees it; %destructor frees one that an
   error discards). Nonterminals carry registered nodes; after a syntax error
   the program frees every registered node, so no node needs a destructor.

   Errors. An error production reports its message and ends the parse; the
   "parse error" that bison reports first is then replaced. */

%code requires {
#include <cstdint>
class ScriptCallbackNode;
class ScriptExprNode;
class ScriptFunction;
class ScriptParamNode;
class ScriptProgram;
class ScriptStmtNode;
class ScriptStringNode;
}

%{
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptEngine.h"
#include "engine/script/ScriptFactories.h"
#include "engine/script/ScriptParser.h"
#include "engine/script/ScriptProgram.h"
#include "engine/script/ScriptScanner.h"
#include "engine/script/ScriptToken.h"
#include "engine/script/ScriptTree.h"

#include <cstring>

// The stacks start with room for 200 entries and double up to 1000.
#define YYINITDEPTH 200
#define YYMAXDEPTH 1000
%}

%define api.pure full
%define api.prefix {scriptyy}
%parse-param {ScriptProgram& program}
%lex-param {ScriptProgram& program}

%code {
int scriptyylex(SCRIPTYYSTYPE* value, ScriptProgram& program);
void scriptyyerror(ScriptProgram& program, const char* message);

// An error production: its message replaces bison's, and the parse ends.
#define SYNTAX_ERROR(message)                     \
    do                                            \
    {                                             \
        ScriptParseErrorSink(program, (message)); \
        YYABORT;                                  \
    } while (0)

namespace
{
// Releases a name text once its factory has run; answers the factory's
// result.
template <typename T> T Released(ScriptProgram& program, char* name, T result) noexcept
{
    program.ReleaseText(name);
    return result;
}

// The statements of a conditional block, or none when the block is
// dropped: a block kept when its condition is listed (or not listed) keeps
// them also when the program has no condition list at all.
ScriptStmtNode* ConditionalBlock(ScriptProgram& program, char* condition, bool keepWhenListed, ScriptStmtNode* block)
{
    const int32_t listed = Released(program, condition, program.TestCondition(condition));
    if (listed == -1 || (listed == 1) == keepWhenListed)
        return block;
    program.DiscardNode(block);
    return nullptr;
}
}
}

%union {
    int32_t number;
    char* text;    /* a name, on the scanner's pending list */
    char* literal; /* a string literal, the parser's */
    ScriptExprNode* expr;
    ScriptStmtNode* stmt;
    ScriptStringNode* str;
    ScriptCallbackNode* callback;
    ScriptParamNode* param;
    ScriptFunction* function;
}

%destructor { delete[] $$; } <literal>

%token <literal> STRING 258
%token <text> INT_VAR 259
%token <text> INT_ARRAY 260
%token <number> NUMBER 261
%token <text> IDENT 262
%token <text> STR_VAR 263
%token <text> STR_ARRAY 264
%token NEWLINE 265
%token K_ON 266 "on"
%token K_END 267 "end"
%token K_NOTE 268 "note"
%token K_RELEASE 269 "release"
%token K_CONTROLLER 270 "controller"
%token K_UI_CONTROL 271 "ui_control"
%token K_INIT 272 "init"
%token K_MIDI_IN 273 "midi_in"
%token K_RPN 274 "rpn"
%token K_NRPN 275 "nrpn"
%token K_IF 276 "if"
%token K_ELSE 277 "else"
%token K_SELECT 278 "select"
%token K_CASE 279 "case"
%token K_TO 280 "to"
%token K_FUNCTION 281 "function"
%token K_CALL 282 "call"
%token K_ALIAS 283 "alias"
%token K_NOT 284 "not"
%token K_GE 285 ">="
%token K_LE 286 "<="
%token K_AND 287 "and"
%token K_OR 288 "or"
%token K_ASSIGN 289 ":="
%token K_ALLOW_GROUP 290 "allow_group"
%token K_DISALLOW_GROUP 291 "disallow_group"
%token K_IGNORE_EVENT 292 "ignore_event"
%token K_IN_RANGE 293 "in_range"
%token K_INC 294 "inc"
%token K_DEC 295 "dec"
%token K_PLAY_NOTE 296 "play_note"
%token K_DECLARE 297 "declare"
%token K_MAKE_PERSISTENT 298 "make_persistent"
%token K_X_READ_PERSISTENT_VAR 299 "_read_persistent_var"
%token K_MOD 300 "mod"
%token K_RANDOM 301 "random"
%token K_EVENT_STATUS 302 "event_status"
%token K_MESSAGE 303 "message"
%token K_CHANGE_TUNE 304 "change_tune"
%token K_CHANGE_VOL 305 "change_vol"
%token K_CHANGE_PAN 306 "change_pan"
%token K_CHANGE_NOTE 307 "change_note"
%token K_CHANGE_VELO 308 "change_velo"
%token K_UI_BUTTON 309 "ui_button"
%token K_UI_KNOB 310 "ui_knob"
%token K_UI_MENU 311 "ui_menu"
%token K_ADD_MENU_ITEM 312 "add_menu_item"
%token K_ADD_TEXT_LINE 313 "add_text_line"
%token K_SET_TEXT 314 "set_text"
%token K_MOVE_CONTROL 315 "move_control"
%token K_UI_VALUE_EDIT 316 "ui_value_edit"
%token K_UI_LABEL 317 "ui_label"
%token K_UI_TABLE 318 "ui_table"
%token K_CONST 319 "const"
%token K_EXIT 320 "exit"
%token K_DOT_AND 321 ".and."
%token K_DOT_OR 322 ".or."
%token K_DOT_NOT 323 ".not."
%token K_WAIT 324 "wait"
%token K_WHILE 325 "while"
%token K_POLYPHONIC 326 "polyphonic"
%token K_SET_EVENT_MARK 327 "set_event_mark"
%token K_SET_EVENT_PAR 328 "set_event_par"
%token K_SET_KILL_PRIORITY 329 "set_kill_priority"
%token K_BY_MARKS 330 "by_marks"
%token K_FADE_IN 331 "fade_in"
%token K_FADE_OUT 332 "fade_out"
%token K_SORT 333 "sort"
%token K_SEARCH 334 "search"
%token K_SH_LEFT 335 "sh_left"
%token K_SH_RIGHT 336 "sh_right"
%token K_NOTE_OFF 337 "note_off"
%token K_NOTE_OFF_NO_CB 338 "note_off_no_cb"
%token K_NUM_ELEMENTS 339 "num_elements"
%token K_ABS 340 "abs"
%token K_FIND_GROUP 341 "find_group"
%token K_GROUP_NAME 342 "group_name"
%token K_ARRAY_EQUAL 343 "array_equal"
%token K_IGNORE_CONTROLLER 344 "ignore_controller"
%token K_SET_CONTROLLER 345 "set_controller"
%token K_SET_RPN 346 "set_rpn"
%token K_SET_NRPN 347 "set_nrpn"
%token K_DONT_USE_MACHINE_MODE 348 "dont_use_machine_mode"
%token K_CHANGE_TIME_WITH_PITCH 349 "change_time_with_pitch"
%token K_LSB 350 "lsb"
%token K_MSB 351 "msb"
%token K_UC_SET_CONDITION 352 "SET_CONDITION"
%token K_UC_RESET_CONDITION 353 "RESET_CONDITION"
%token K_UC_USE_CODE_IF 354 "USE_CODE_IF"
%token K_UC_USE_CODE_IF_NOT 355 "USE_CODE_IF_NOT"
%token K_UC_END_USE_CODE 356 "END_USE_CODE"
%token K_IGNORE_MIDI 357 "ignore_midi"
%token K_SET_MIDI 358 "set_midi"
%token K_X_DELAY_EVENT_FOR_LOADING_SLOTS 359 "_delay_event_for_loading_slots"
%token K_X_NUM_SLICES 360 "_num_slices"
%token K_X_SLICE_START 361 "_slice_start"
%token K_X_SLICE_LENGTH 362 "_slice_length"
%token K_X_SLICE_IDX_LOOP_START 363 "_slice_idx_loop_start"
%token K_X_SLICE_IDX_LOOP_END 364 "_slice_idx_loop_end"
%token K_X_SLICE_LOOP_COUNT 365 "_slice_loop_count"
%token K_X_RESET_RLS_TRIG_COUNTER 366 "_reset_rls_trig_counter"
%token K_X_WILL_NEVER_TERMINATE 367 "_will_never_terminate"
%token K_X_GET_ENGINE_PAR 368 "_get_engine_par"
%token K_X_SET_ENGINE_PAR 369 "_set_engine_par"
%token K_X_LOAD_IR_SAMPLE 370 "_load_ir_sample"
%token K_X_GET_ENGINE_PAR_M 371 "_get_engine_par_m"
%token K_X_SET_ENGINE_PAR_M 372 "_set_engine_par_m"
%token K_X_LOAD_IR_SAMPLE_M 373 "_load_ir_sample_m"
%token K_X_GET_FOLDER 374 "_get_folder"
%token K_X_LOAD_PATCH 375 "_load_patch"
%token K_X_UNLOAD_SLOT 376 "_unload_slot"
%token K_X_RESET_ENGINE 377 "_reset_engine"
%token UNARY 378

/* Loosest first. The string "&" is loosest, so that an integer operand is
   complete before "&" applies. */
%left '&'
%left "or"
%left "and"
%precedence "not"
%left ".or."
%left ".and."
%left '+' '-'
%left '*' '/' "mod"
%precedence UNARY

%type <callback> noteCallback releaseCallback controllerCallback uiControlCallback initCallback midiInCallback
%type <callback> rpnCallback nrpnCallback functionDefinition
%type <callback> noteHead releaseHead controllerHead uiControlHead initHead midiInHead rpnHead nrpnHead
%type <stmt> statementList statement callStatement conditionalCode setCondition resetCondition caseArm caseList
%type <stmt> intAssignment stringAssignment declaration addMenuItemStatement addTextLineStatement
%type <stmt> setTextStatement moveControlStatement readPersistentStatement makePersistentStatement
%type <stmt> sortStatement fadeOutStatement noteOffStatement noteOffNoCallbackStatement fadeInStatement
%type <stmt> setEventMarkStatement setEventParStatement setKillPriorityStatement setEngineParStatement
%type <stmt> setEngineParMultiStatement loadIrSampleStatement loadIrSampleMultiStatement loadPatchStatement
%type <stmt> unloadSlotStatement resetEngineStatement allowGroupStatement disallowGroupStatement
%type <stmt> ignoreEventStatement noMachineModeStatement ignoreMidiStatement delayEventStatement setMidiStatement
%type <stmt> ignoreControllerStatement setControllerStatement setRpnStatement setNrpnStatement
%type <stmt> resetReleaseTriggerStatement neverTerminateStatement exitStatement changeTuneStatement
%type <stmt> changeVolStatement changePanStatement changeNoteStatement changeVeloStatement incStatement
%type <stmt> decStatement playNoteCall playNoteStatement getEngineParCall getEngineParMultiCall
%type <stmt> selectStatement ifStatement whileStatement messageStatement waitStatement
%type <param> parameter parameterList
%type <function> functionHead
%type <expr> argument argumentList initializerList expression condition
%type <str> stringExpression

%start script

%%

/* ---- Top level */

script
    : itemList
    ;

itemList
    : item
    | item itemList
    ;

item
    : noteCallback       { program.AddCallback($1); }
    | releaseCallback    { program.AddCallback($1); }
    | controllerCallback { program.AddCallback($1); }
    | uiControlCallback  { program.AddCallback($1); }
    | initCallback       { program.AddCallback($1); }
    | midiInCallback     { program.AddCallback($1); }
    | rpnCallback        { program.AddCallback($1); }
    | nrpnCallback       { program.AddCallback($1); }
    | functionDefinition { program.AddCallback($1); }
    | NEWLINE
    ;

/* ---- Callbacks: each has the same five rules with its own head */

releaseCallback
    : releaseHead statementList "end" "on" NEWLINE { $$ = ScriptEndCallback(program, $1, $2); }
    | releaseHead error                             { SYNTAX_ERROR("statement(s) expected"); }
    | releaseHead statementList error               { SYNTAX_ERROR("'end on' expected"); }
    | releaseHead statementList "end" error         { SYNTAX_ERROR("'end on' expected"); }
    | releaseHead statementList "end" "on" error    { SYNTAX_ERROR("newline expected"); }
    ;
releaseHead
    : "on" "release" { $$ = ScriptBeginCallback(program, 'r', nullptr); }
    ;

controllerCallback
    : controllerHead statementList "end" "on" NEWLINE { $$ = ScriptEndCallback(program, $1, $2); }
    | controllerHead error                             { SYNTAX_ERROR("statement(s) expected"); }
    | controllerHead statementList error               { SYNTAX_ERROR("'end on' expected"); }
    | controllerHead statementList "end" error         { SYNTAX_ERROR("'end on' expected"); }
    | controllerHead statementList "end" "on" error    { SYNTAX_ERROR("newline expected"); }
    ;
controllerHead
    : "on" "controller" { $$ = ScriptBeginCallback(program, 'c', nullptr); }
    ;

uiControlCallback
    : uiControlHead statementList "end" "on" NEWLINE { $$ = ScriptEndCallback(program, $1, $2); }
    | uiControlHead error                             { SYNTAX_ERROR("statement(s) expected"); }
    | uiControlHead statementList error               { SYNTAX_ERROR("'end on' expected"); }
    | uiControlHead statementList "end" error         { SYNTAX_ERROR("'end on' expected"); }
    | uiControlHead statementList "end" "on" error    { SYNTAX_ERROR("newline expected"); }
    ;
uiControlHead
    : "on" "ui_control" '(' INT_VAR ')'   { $$ = Released(program, $4, ScriptBeginCallback(program, 'u', $4)); }
    | "on" "ui_control" '(' INT_ARRAY ')' { $$ = Released(program, $4, ScriptBeginCallback(program, 'u', $4)); }
    ;

noteCallback
    : noteHead statementList "end" "on" NEWLINE { $$ = ScriptEndCallback(program, $1, $2); }
    | noteHead error                             { SYNTAX_ERROR("statement(s) expected"); }
    | noteHead statementList error               { SYNTAX_ERROR("'end on' expected"); }
    | noteHead statementList "end" error         { SYNTAX_ERROR("'end on' expected"); }
    | noteHead statementList "end" "on" error    { SYNTAX_ERROR("newline expected"); }
    ;
noteHead
    : "on" "note" { $$ = ScriptBeginCallback(program, 'n', nullptr); }
    ;

initCallback
    : initHead statementList "end" "on" NEWLINE { $$ = ScriptEndCallback(program, $1, $2); }
    | initHead error                             { SYNTAX_ERROR("statement(s) expected"); }
    | initHead statementList error               { SYNTAX_ERROR("'end on' expected"); }
    | initHead statementList "end" error         { SYNTAX_ERROR("'end on' expected"); }
    | initHead statementList "end" "on" error    { SYNTAX_ERROR("newline expected"); }
    ;
initHead
    : "on" "init" { $$ = ScriptBeginCallback(program, 'i', nullptr); }
    ;

midiInCallback
    : midiInHead statementList "end" "on" NEWLINE { $$ = ScriptEndCallback(program, $1, $2); }
    | midiInHead error                             { SYNTAX_ERROR("statement(s) expected"); }
    | midiInHead statementList error               { SYNTAX_ERROR("'end on' expected"); }
    | midiInHead statementList "end" error         { SYNTAX_ERROR("'end on' expected"); }
    | midiInHead statementList "end" "on" error    { SYNTAX_ERROR("newline expected"); }
    ;
midiInHead
    : "on" "midi_in" { $$ = ScriptBeginCallback(program, 'm', nullptr); }
    ;

rpnCallback
    : rpnHead statementList "end" "on" NEWLINE { $$ = ScriptEndCallback(program, $1, $2); }
    | rpnHead error                             { SYNTAX_ERROR("statement(s) expected"); }
    | rpnHead statementList error               { SYNTAX_ERROR("'end on' expected"); }
    | rpnHead statementList "end" error         { SYNTAX_ERROR("'end on' expected"); }
    | rpnHead statementList "end" "on" error    { SYNTAX_ERROR("newline expected"); }
    ;
rpnHead
    : "on" "rpn" { $$ = ScriptBeginCallback(program, 'R', nullptr); }
    ;

nrpnCallback
    : nrpnHead statementList "end" "on" NEWLINE { $$ = ScriptEndCallback(program, $1, $2); }
    | nrpnHead error                             { SYNTAX_ERROR("statement(s) expected"); }
    | nrpnHead statementList error               { SYNTAX_ERROR("'end on' expected"); }
    | nrpnHead statementList "end" error         { SYNTAX_ERROR("'end on' expected"); }
    | nrpnHead statementList "end" "on" error    { SYNTAX_ERROR("newline expected"); }
    ;
nrpnHead
    : "on" "nrpn" { $$ = ScriptBeginCallback(program, 'N', nullptr); }
    ;

/* ---- Statement lists. Right-recursive: every statement of a block keeps a
   stack entry until the block ends. */

statementList
    : statement               { $$ = $1; }
    | statement statementList { $$ = ScriptAppendStatement($1, $2); }
    ;

statement
    : intAssignment                { $$ = $1; }
    | stringAssignment             { $$ = $1; }
    | declaration                  { $$ = $1; }
    | addMenuItemStatement         { $$ = $1; }
    | addTextLineStatement         { $$ = $1; }
    | setTextStatement             { $$ = $1; }
    | moveControlStatement         { $$ = $1; }
    | ifStatement                  { $$ = $1; }
    | whileStatement               { $$ = $1; }
    | allowGroupStatement          { $$ = $1; }
    | disallowGroupStatement       { $$ = $1; }
    | ignoreEventStatement         { $$ = $1; }
    | noMachineModeStatement       { $$ = $1; }
    | resetReleaseTriggerStatement { $$ = $1; }
    | neverTerminateStatement      { $$ = $1; }
    | exitStatement                { $$ = $1; }
    | callStatement                { $$ = $1; }
    | incStatement                 { $$ = $1; }
    | makePersistentStatement      { $$ = $1; }
    | readPersistentStatement      { $$ = $1; }
    | decStatement                 { $$ = $1; }
    | playNoteStatement            { $$ = $1; }
    | waitStatement                { $$ = $1; }
    | selectStatement              { $$ = $1; }
    | messageStatement             { $$ = $1; }
    | changeTuneStatement          { $$ = $1; }
    | changeVolStatement           { $$ = $1; }
    | changeNoteStatement          { $$ = $1; }
    | changeVeloStatement          { $$ = $1; }
    | changePanStatement           { $$ = $1; }
    | setEventMarkStatement        { $$ = $1; }
    | setEventParStatement         { $$ = $1; }
    | setKillPriorityStatement     { $$ = $1; }
    | fadeOutStatement             { $$ = $1; }
    | fadeInStatement              { $$ = $1; }
    | noteOffStatement             { $$ = $1; }
    | noteOffNoCallbackStatement   { $$ = $1; }
    | sortStatement                { $$ = $1; }
    | ignoreControllerStatement    { $$ = $1; }
    | setControllerStatement       { $$ = $1; }
    | ignoreMidiStatement          { $$ = $1; }
    | setMidiStatement             { $$ = $1; }
    | delayEventStatement          { $$ = $1; }
    | setRpnStatement              { $$ = $1; }
    | setNrpnStatement             { $$ = $1; }
    | setCondition                 { $$ = $1; }
    | resetCondition               { $$ = $1; }
    | conditionalCode              { $$ = $1; }
    | setEngineParStatement        { $$ = $1; }
    | setEngineParMultiStatement   { $$ = $1; }
    | loadIrSampleStatement        { $$ = $1; }
    | loadIrSampleMultiStatement   { $$ = $1; }
    | loadPatchStatement           { $$ = $1; }
    | resetEngineStatement         { $$ = $1; }
    | unloadSlotStatement          { $$ = $1; }
    | NEWLINE                      { $$ = nullptr; }
    ;

/* ---- User functions (parsed, then dropped: functions are switched off) */

parameter
    : INT_VAR                 { $$ = Released(program, $1, program.MakeParameter($1, 0)); }
    | "alias" INT_VAR         { $$ = Released(program, $2, program.MakeParameter($2, 1)); }
    | "alias" INT_ARRAY       { $$ = Released(program, $2, program.MakeParameter($2, 1)); }
    | "alias" STR_VAR         { $$ = Released(program, $2, program.MakeParameter($2, 1)); }
    | "alias" STR_ARRAY       { $$ = Released(program, $2, program.MakeParameter($2, 1)); }
    | INT_ARRAY error         { SYNTAX_ERROR("'alias' required for array arguments"); }
    | STR_VAR error           { SYNTAX_ERROR("'alias' required for string arguments"); }
    | STR_ARRAY error         { SYNTAX_ERROR("'alias' required for string array arguments"); }
    ;

parameterList
    : parameter                   { $$ = $1; }
    | parameterList ',' parameter { $$ = ScriptAppendParameter($1, $3); }
    ;

functionHead
    : "function" IDENT { $$ = Released(program, $2, program.BeginFunction($2)); }
    ;

functionDefinition
    : functionHead '(' parameterList ')' statementList "end" "function" NEWLINE
        { $$ = program.EndFunction($1, $3, $5); }
    | functionHead '(' ')' statementList "end" "function" NEWLINE
        { $$ = program.EndFunction($1, nullptr, $4); }
    ;

/* ---- Calls */

argument
    : expression { $$ = $1; }
    | INT_ARRAY  { $$ = Released(program, $1, program.MakeVariableRef($1, nullptr, 1)); }
    | STR_VAR    { $$ = Released(program, $1, program.MakeVariableRef($1, nullptr, 1)); }
    | STR_ARRAY  { $$ = Released(program, $1, program.MakeVariableRef($1, nullptr, 1)); }
    ;

argumentList
    : argument                  { $$ = $1; }
    | argumentList ',' argument { $$ = ScriptAppendArgument($1, $3); }
    ;

callStatement
    : "call" IDENT '(' argumentList ')' NEWLINE
        { $$ = Released(program, $2, program.MakeStatement('F', $2, $4, nullptr)); }
    | "call" IDENT '(' ')' NEWLINE
        { $$ = Released(program, $2, program.MakeStatement('F', $2, nullptr, nullptr)); }
    ;

/* ---- Conditional code: decided while the text is parsed */

conditionalCode
    : "USE_CODE_IF" '(' IDENT ')' statementList "END_USE_CODE"     { $$ = ConditionalBlock(program, $3, true, $5); }
    | "USE_CODE_IF_NOT" '(' IDENT ')' statementList "END_USE_CODE" { $$ = ConditionalBlock(program, $3, false, $5); }
    ;

setCondition
    : "SET_CONDITION" '(' IDENT ')'
        {
            program.SetCondition($3);
            program.ReleaseText($3);
            $$ = nullptr;
        }
    ;

resetCondition
    : "RESET_CONDITION" '(' IDENT ')'
        {
            program.ResetCondition($3);
            program.ReleaseText($3);
            $$ = nullptr;
        }
    ;

/* ---- Event, voice and engine statements without error rules of their own */

sortStatement
    : "sort" '(' INT_ARRAY ',' expression ')' NEWLINE
        { $$ = Released(program, $3, program.MakeStatement('O', $3, nullptr, $5)); }
    ;
fadeOutStatement
    : "fade_out" '(' expression ',' expression ',' expression ')' NEWLINE { $$ = program.MakeFadeOut($3, $5, $7); }
    ;
noteOffStatement
    : "note_off" '(' expression ')' NEWLINE { $$ = program.MakeStatement('X', nullptr, $3, nullptr, 0); }
    ;
noteOffNoCallbackStatement
    : "note_off_no_cb" '(' expression ')' NEWLINE { $$ = program.MakeStatement('X', nullptr, $3, nullptr, 1); }
    ;
fadeInStatement
    : "fade_in" '(' expression ',' expression ')' NEWLINE { $$ = program.MakeFadeIn($3, $5); }
    ;
setEventMarkStatement
    : "set_event_mark" '(' expression ',' expression ')' NEWLINE { $$ = program.MakeStatement('S', nullptr, $3, $5); }
    ;
setEventParStatement
    : "set_event_par" '(' expression ',' expression ',' expression ')' NEWLINE
        { $$ = program.MakeSetEventPar($3, $5, $7); }
    ;
setKillPriorityStatement
    : "set_kill_priority" '(' expression ',' expression ')' NEWLINE
        { $$ = program.MakeStatement('k', nullptr, $3, $5); }
    ;
setEngineParStatement
    : "_set_engine_par" '(' expression ',' expression ',' expression ',' expression ',' expression ')' NEWLINE
        { $$ = program.MakeSetEnginePar($3, $5, $7, $9, $11, 0); }
    ;
setEngineParMultiStatement
    : "_set_engine_par_m" '(' expression ',' expression ',' expression ',' expression ',' expression ')' NEWLINE
        { $$ = program.MakeSetEngineParM($3, $5, $7, $9, $11, 0); }
    ;
loadIrSampleStatement
    : "_load_ir_sample" '(' stringExpression ',' expression ',' expression ')' NEWLINE
        { $$ = program.MakeLoadIrSample($3, $5, $7); }
    ;
loadIrSampleMultiStatement
    : "_load_ir_sample_m" '(' stringExpression ',' expression ',' expression ',' expression ')' NEWLINE
        { $$ = program.MakeLoadIrSampleM($3, $5, $7, $9); }
    ;
loadPatchStatement
    : "_load_patch" '(' stringExpression ',' expression ')' NEWLINE { $$ = program.MakeLoadPatch($3, $5); }
    ;
unloadSlotStatement
    : "_unload_slot" '(' expression ')' NEWLINE { $$ = program.MakeStatement('U', nullptr, $3, nullptr); }
    ;
resetEngineStatement
    : "_reset_engine" '(' expression ')' NEWLINE { $$ = program.MakeStatement('R', nullptr, $3, nullptr); }
    ;

/* ---- Assignments */

intAssignment
    : INT_VAR ":=" expression NEWLINE
        { $$ = Released(program, $1, program.MakeStatement('a', $1, nullptr, $3)); }
    | INT_ARRAY '[' expression ']' ":=" expression NEWLINE
        { $$ = Released(program, $1, program.MakeStatement('a', $1, $3, $6)); }
    | INT_VAR error                                 { SYNTAX_ERROR("':=' expected"); }
    | INT_VAR ":=" expression error                 { SYNTAX_ERROR("newline expected"); }
    | INT_ARRAY error                               { SYNTAX_ERROR("'[' expected"); }
    | INT_ARRAY '[' expression error                { SYNTAX_ERROR("']' expected"); }
    | INT_ARRAY '[' expression ']' error            { SYNTAX_ERROR("':=' expected"); }
    | INT_ARRAY '[' expression ']' ":=" expression error { SYNTAX_ERROR("newline expected"); }
    ;

stringAssignment
    : STR_VAR ":=" stringExpression NEWLINE
        { $$ = Released(program, $1, program.MakeStringAssignment($1, nullptr, $3)); }
    | STR_ARRAY '[' expression ']' ":=" stringExpression NEWLINE
        { $$ = Released(program, $1, program.MakeStringAssignment($1, $3, $6)); }
    | STR_VAR error                                        { SYNTAX_ERROR("':=' expected"); }
    | STR_VAR ":=" stringExpression error                  { SYNTAX_ERROR("newline expected"); }
    | STR_ARRAY error                                      { SYNTAX_ERROR("'[' expected"); }
    | STR_ARRAY '[' expression error                       { SYNTAX_ERROR("']' expected"); }
    | STR_ARRAY '[' expression ']' error                   { SYNTAX_ERROR("':=' expected"); }
    | STR_ARRAY '[' expression ']' ":=" stringExpression error { SYNTAX_ERROR("newline expected"); }
    ;

/* ---- UI controls */

addMenuItemStatement
    : "add_menu_item" '(' INT_VAR ',' stringExpression ',' expression ')' NEWLINE
        { $$ = Released(program, $3, program.MakeAddMenuItem($3, $5, $7)); }
    ;
addTextLineStatement
    : "add_text_line" '(' INT_VAR ',' stringExpression ')' NEWLINE
        { $$ = Released(program, $3, program.MakeSetControlText($3, $5, 1)); }
    ;
setTextStatement
    : "set_text" '(' INT_VAR ',' stringExpression ')' NEWLINE
        { $$ = Released(program, $3, program.MakeSetControlText($3, $5, 0)); }
    ;
moveControlStatement
    : "move_control" '(' INT_VAR ',' expression ',' expression ')' NEWLINE
        { $$ = Released(program, $3, program.MakeMoveControl($3, $5, $7)); }
    | "move_control" '(' INT_ARRAY ',' expression ',' expression ')' NEWLINE
        { $$ = Released(program, $3, program.MakeMoveControl($3, $5, $7)); }
    ;

/* ---- Persistent variables */

readPersistentStatement
    : "_read_persistent_var" '(' INT_VAR ')' NEWLINE
        { $$ = Released(program, $3, program.MakeStatement('v', $3, nullptr, nullptr)); }
    | "_read_persistent_var" '(' INT_ARRAY ')' NEWLINE
        { $$ = Released(program, $3, program.MakeStatement('v', $3, nullptr, nullptr)); }
    | "_read_persistent_var" '(' STR_VAR ')' NEWLINE
        { $$ = Released(program, $3, program.MakeStatement('v', $3, nullptr, nullptr)); }
    ;
makePersistentStatement
    : "make_persistent" '(' INT_VAR ')' NEWLINE
        { $$ = Released(program, $3, program.MakeStatement('P', $3, nullptr, nullptr)); }
    | "make_persistent" '(' INT_ARRAY ')' NEWLINE
        { $$ = Released(program, $3, program.MakeStatement('P', $3, nullptr, nullptr)); }
    | "make_persistent" '(' STR_VAR ')' NEWLINE
        { $$ = Released(program, $3, program.MakeStatement('P', $3, nullptr, nullptr)); }
    ;

/* ---- Declarations */

declaration
    : "declare" INT_VAR NEWLINE
        { program.DeclareVariable('i', $2, nullptr, nullptr); program.ReleaseText($2); $$ = nullptr; }
    | "declare" STR_VAR NEWLINE
        { program.DeclareVariable('s', $2, nullptr, nullptr); program.ReleaseText($2); $$ = nullptr; }
    | "declare" INT_VAR ":=" expression NEWLINE
        { program.DeclareVariable('i', $2, nullptr, $4); program.ReleaseText($2); $$ = nullptr; }
    | "declare" INT_ARRAY '[' expression ']' ":=" '(' initializerList ')' NEWLINE
        { program.DeclareVariable('a', $2, $4, $8); program.ReleaseText($2); $$ = nullptr; }
    | "declare" INT_ARRAY '[' expression ']' NEWLINE
        { program.DeclareVariable('a', $2, $4, nullptr); program.ReleaseText($2); $$ = nullptr; }
    | "declare" STR_ARRAY '[' expression ']' NEWLINE
        { program.DeclareVariable('S', $2, $4, nullptr); program.ReleaseText($2); $$ = nullptr; }
    | "declare" "ui_button" INT_VAR NEWLINE
        { $$ = Released(program, $3, program.DeclareUiControl($3, nullptr, 'b', nullptr, nullptr, nullptr)); }
    | "declare" "ui_menu" INT_VAR NEWLINE
        { $$ = Released(program, $3, program.DeclareUiControl($3, nullptr, 'm', nullptr, nullptr, nullptr)); }
    | "declare" "ui_knob" INT_VAR '(' expression ',' expression ',' expression ')' NEWLINE
        { $$ = Released(program, $3, program.DeclareUiControl($3, nullptr, 'k', $5, $7, $9)); }
    | "declare" "ui_value_edit" INT_VAR '(' expression ',' expression ',' expression ')' NEWLINE
        { $$ = Released(program, $3, program.DeclareUiControl($3, nullptr, 'K', $5, $7, $9)); }
    | "declare" "ui_label" INT_VAR '(' expression ',' expression ')' NEWLINE
        { $$ = Released(program, $3, program.DeclareUiControl($3, nullptr, 'P', $5, $7, nullptr)); }
    | "declare" "ui_table" INT_ARRAY '[' expression ']' '(' expression ',' expression ',' expression ')' NEWLINE
        { $$ = Released(program, $3, program.DeclareUiControl($3, $5, 'T', $8, $10, $12)); }
    | "declare" "const" INT_VAR ":=" expression NEWLINE
        { program.DeclareVariable('c', $3, nullptr, $5); program.ReleaseText($3); $$ = nullptr; }
    | "declare" "polyphonic" INT_VAR ":=" expression NEWLINE
        { program.DeclareVariable('p', $3, nullptr, $5); program.ReleaseText($3); $$ = nullptr; }
    | "declare" "polyphonic" INT_VAR NEWLINE
        { program.DeclareVariable('p', $3, nullptr, nullptr); program.ReleaseText($3); $$ = nullptr; }
    | "declare" error                                { SYNTAX_ERROR("variable expected"); }
    | "declare" INT_VAR error                        { SYNTAX_ERROR("newline expected"); }
    | "declare" INT_ARRAY error                      { SYNTAX_ERROR("'[' expected"); }
    | "declare" INT_ARRAY '[' expression error       { SYNTAX_ERROR("']' or initializer list expected"); }
    | "declare" INT_ARRAY '[' expression ']' ":=" '(' initializerList error { SYNTAX_ERROR("')' expected"); }
    | "declare" INT_ARRAY '[' expression ']' error   { SYNTAX_ERROR("newline expected"); }
    ;

initializerList
    : expression                     { $$ = $1; }
    | initializerList ',' expression { $$ = ScriptAppendArgument($1, $3); }
    ;

/* ---- Event, group and MIDI statements */

allowGroupStatement
    : "allow_group" '(' expression ')' NEWLINE { $$ = program.MakeStatement('@', nullptr, $3, nullptr); }
    ;
disallowGroupStatement
    : "disallow_group" '(' expression ')' NEWLINE { $$ = program.MakeStatement('~', nullptr, $3, nullptr); }
    ;
ignoreEventStatement
    : "ignore_event" '(' expression ')' NEWLINE { $$ = program.MakeStatement('-', nullptr, $3, nullptr); }
    ;
noMachineModeStatement
    : "dont_use_machine_mode" '(' expression ')' NEWLINE { $$ = program.MakeStatement('\\', nullptr, $3, nullptr); }
    ;
ignoreMidiStatement
    : "ignore_midi" NEWLINE { $$ = program.MakeStatement('m', nullptr, nullptr, nullptr); }
    ;
delayEventStatement
    : "_delay_event_for_loading_slots" '(' expression ')' NEWLINE
        { $$ = program.MakeStatement('l', nullptr, $3, nullptr); }
    ;
setMidiStatement
    : "set_midi" '(' expression ',' expression ',' expression ',' expression ')' NEWLINE
        { $$ = program.MakeSetMidi($3, $5, $7, $9); }
    ;
ignoreControllerStatement
    : "ignore_controller" NEWLINE { $$ = program.MakeStatement(';', nullptr, nullptr, nullptr); }
    ;
setControllerStatement
    : "set_controller" '(' expression ',' expression ')' NEWLINE { $$ = program.MakeStatement('.', nullptr, $3, $5); }
    ;
setRpnStatement
    : "set_rpn" '(' expression ',' expression ')' NEWLINE { $$ = program.MakeStatement('r', nullptr, $3, $5); }
    ;
setNrpnStatement
    : "set_nrpn" '(' expression ',' expression ')' NEWLINE { $$ = program.MakeStatement('n', nullptr, $3, $5); }
    ;
resetReleaseTriggerStatement
    : "_reset_rls_trig_counter" '(' expression ')' NEWLINE { $$ = program.MakeStatement('_', nullptr, $3, nullptr); }
    ;
neverTerminateStatement
    : "_will_never_terminate" '(' expression ')' NEWLINE { $$ = program.MakeStatement('\'', nullptr, $3, nullptr); }
    ;
exitStatement
    : "exit" NEWLINE { $$ = program.MakeStatement('e', nullptr, nullptr, nullptr); }
    ;

/* ---- Tuning, volume and pan of events */

changeTuneStatement
    : "change_tune" '(' expression ',' expression ',' expression ')' NEWLINE
        { $$ = program.MakeChangeEventParam('t', $3, $5, $7); }
    | "change_tune" '(' expression error                                { SYNTAX_ERROR("',' expected"); }
    | "change_tune" '(' expression ',' expression ',' expression error  { SYNTAX_ERROR("')' expected"); }
    | "change_tune" '(' expression ',' expression ',' expression ')' error { SYNTAX_ERROR("newline expected"); }
    ;
changeVolStatement
    : "change_vol" '(' expression ',' expression ',' expression ')' NEWLINE
        { $$ = program.MakeChangeEventParam('v', $3, $5, $7); }
    | "change_vol" error                                               { SYNTAX_ERROR("'(' expected"); }
    | "change_vol" '(' expression error                                { SYNTAX_ERROR("',' expected"); }
    | "change_vol" '(' expression ',' expression ',' expression error  { SYNTAX_ERROR("')' expected"); }
    | "change_vol" '(' expression ',' expression ',' expression ')' error { SYNTAX_ERROR("newline expected"); }
    ;
changePanStatement
    : "change_pan" '(' expression ',' expression ',' expression ')' NEWLINE
        { $$ = program.MakeChangeEventParam('p', $3, $5, $7); }
    | "change_pan" error                                               { SYNTAX_ERROR("'(' expected"); }
    | "change_pan" '(' expression error                                { SYNTAX_ERROR("',' expected"); }
    | "change_pan" '(' expression ',' expression ',' expression error  { SYNTAX_ERROR("')' expected"); }
    | "change_pan" '(' expression ',' expression ',' expression ')' error { SYNTAX_ERROR("newline expected"); }
    ;

/* ---- Note and velocity of events */

changeNoteStatement
    : "change_note" '(' expression ',' expression ')' NEWLINE { $$ = program.MakeStatement('N', nullptr, $3, $5); }
    | "change_note" error                                  { SYNTAX_ERROR("'(' expected"); }
    | "change_note" '(' expression error                   { SYNTAX_ERROR("',' expected"); }
    | "change_note" '(' expression ',' expression error    { SYNTAX_ERROR("')' expected"); }
    | "change_note" '(' expression ',' expression ')' error { SYNTAX_ERROR("newline expected"); }
    ;
changeVeloStatement
    : "change_velo" '(' expression ',' expression ')' NEWLINE { $$ = program.MakeStatement('V', nullptr, $3, $5); }
    | "change_velo" error                                  { SYNTAX_ERROR("'(' expected"); }
    | "change_velo" '(' expression error                   { SYNTAX_ERROR("',' expected"); }
    | "change_velo" '(' expression ',' expression error    { SYNTAX_ERROR("')' expected"); }
    | "change_velo" '(' expression ',' expression ')' error { SYNTAX_ERROR("newline expected"); }
    ;

/* ---- Increment and decrement */

incStatement
    : "inc" '(' INT_VAR ')' NEWLINE
        { $$ = Released(program, $3, program.MakeStatement('i', $3, nullptr, nullptr)); }
    | "inc" '(' INT_ARRAY '[' expression ']' ')' NEWLINE
        { $$ = Released(program, $3, program.MakeStatement('i', $3, $5, nullptr)); }
    | "inc" error                                        { SYNTAX_ERROR("'(' expected"); }
    | "inc" '(' error                                    { SYNTAX_ERROR("variable expected"); }
    | "inc" '(' INT_VAR error                            { SYNTAX_ERROR("')' expected"); }
    | "inc" '(' INT_VAR ')' error                        { SYNTAX_ERROR("newline expected"); }
    | "inc" '(' INT_ARRAY error                          { SYNTAX_ERROR("'[' expected"); }
    | "inc" '(' INT_ARRAY '[' expression error           { SYNTAX_ERROR("']' expected"); }
    | "inc" '(' INT_ARRAY '[' expression ']' error       { SYNTAX_ERROR("')' expected"); }
    | "inc" '(' INT_ARRAY '[' expression ']' ')' error   { SYNTAX_ERROR("newline expected"); }
    ;
decStatement
    : "dec" '(' INT_VAR ')' NEWLINE
        { $$ = Released(program, $3, program.MakeStatement('d', $3, nullptr, nullptr)); }
    | "dec" '(' INT_ARRAY '[' expression ']' ')' NEWLINE
        { $$ = Released(program, $3, program.MakeStatement('d', $3, $5, nullptr)); }
    | "dec" error                                        { SYNTAX_ERROR("'(' expected"); }
    | "dec" '(' error                                    { SYNTAX_ERROR("variable expected"); }
    | "dec" '(' INT_VAR error                            { SYNTAX_ERROR("')' expected"); }
    | "dec" '(' INT_VAR ')' error                        { SYNTAX_ERROR("newline expected"); }
    | "dec" '(' INT_ARRAY error                          { SYNTAX_ERROR("'[' expected"); }
    | "dec" '(' INT_ARRAY '[' expression error           { SYNTAX_ERROR("']' expected"); }
    | "dec" '(' INT_ARRAY '[' expression ']' error       { SYNTAX_ERROR("')' expected"); }
    | "dec" '(' INT_ARRAY '[' expression ']' ')' error   { SYNTAX_ERROR("newline expected"); }
    ;

/* ---- Built-ins with a result (no line end of their own) */

playNoteCall
    : "play_note" '(' expression ',' expression ',' expression ',' expression ')'
        { $$ = program.MakePlayNote($3, $5, $7, $9); }
    | "play_note" error
        { SYNTAX_ERROR("'(' expected"); }
    | "play_note" '(' expression error
        { SYNTAX_ERROR("',' expected - play_note() needs 4 arguments"); }
    | "play_note" '(' expression ',' expression error
        { SYNTAX_ERROR("',' expected - play_note() needs 4 arguments"); }
    | "play_note" '(' expression ',' expression ',' expression error
        { SYNTAX_ERROR("',' expected - play_note() needs 4 arguments"); }
    | "play_note" '(' expression ',' expression ',' expression ',' expression error
        { SYNTAX_ERROR("')' expected - play_note() needs 4 arguments"); }
    ;
playNoteStatement
    : playNoteCall NEWLINE { $$ = $1; }
    ;
getEngineParCall
    : "_get_engine_par" '(' expression ',' expression ',' expression ',' expression ')'
        { $$ = program.MakeGetEnginePar($3, $5, $7, $9); }
    ;
getEngineParMultiCall
    : "_get_engine_par_m" '(' expression ',' expression ',' expression ',' expression ')'
        { $$ = program.MakeGetEngineParM($3, $5, $7, $9); }
    ;

/* ---- Case branches */

caseArm
    : "case" expression statementList               { $$ = ScriptMakeCase(program, $2, nullptr, $3); }
    | "case" expression "to" expression statementList { $$ = ScriptMakeCase(program, $2, $4, $5); }
    | "case" expression error                       { SYNTAX_ERROR("statement(s) expected"); }
    ;

/* ---- Control statements, messages and waits */

selectStatement
    : "select" '(' expression ')' lineEnds caseList "end" "select" NEWLINE
        { $$ = program.MakeControlStatement('s', $3, $6, nullptr); }
    | "select" error                                              { SYNTAX_ERROR("'(' expected"); }
    | "select" '(' expression error                               { SYNTAX_ERROR("')' expected"); }
    | "select" '(' expression ')' error                           { SYNTAX_ERROR("statement(s) expected"); }
    | "select" '(' expression ')' lineEnds error                  { SYNTAX_ERROR("statement(s) expected"); }
    | "select" '(' expression ')' lineEnds caseList error         { SYNTAX_ERROR("'end select' expected"); }
    | "select" '(' expression ')' lineEnds caseList "end" error   { SYNTAX_ERROR("'end select' expected"); }
    | "select" '(' expression ')' lineEnds caseList "end" "select" error { SYNTAX_ERROR("newline expected"); }
    ;

lineEnds
    : NEWLINE
    | lineEnds NEWLINE
    ;

caseList
    : caseArm          { $$ = $1; }
    | caseList caseArm { $$ = ScriptAppendStatement($1, $2); }
    ;

ifStatement
    : "if" '(' condition ')' statementList "end" "if" NEWLINE
        { $$ = program.MakeControlStatement('i', $3, $5, nullptr); }
    | "if" '(' condition ')' statementList "else" statementList "end" "if" NEWLINE
        { $$ = program.MakeControlStatement('i', $3, $5, $7); }
    | "if" error                                                  { SYNTAX_ERROR("'(' expected"); }
    | "if" '(' error                                              { SYNTAX_ERROR("boolean expression expected"); }
    | "if" '(' condition error                                    { SYNTAX_ERROR("')' expected"); }
    | "if" '(' condition ')' error                                { SYNTAX_ERROR("statement(s) expected"); }
    | "if" '(' condition ')' statementList error                  { SYNTAX_ERROR("'else' or 'end if' expected"); }
    | "if" '(' condition ')' statementList "end" error            { SYNTAX_ERROR("'end if' expected"); }
    | "if" '(' condition ')' statementList "end" "if" error       { SYNTAX_ERROR("newline expected"); }
    | "if" '(' condition ')' statementList "else" error           { SYNTAX_ERROR("statement(s) expected"); }
    | "if" '(' condition ')' statementList "else" statementList error { SYNTAX_ERROR("'end if' expected"); }
    | "if" '(' condition ')' statementList "else" statementList "end" error { SYNTAX_ERROR("'end if' expected"); }
    | "if" '(' condition ')' statementList "else" statementList "end" "if" error
        { SYNTAX_ERROR("newline expected"); }
    ;

whileStatement
    : "while" '(' condition ')' statementList "end" "while" NEWLINE
        { $$ = program.MakeControlStatement('h', $3, $5, nullptr); }
    | "while" error                                               { SYNTAX_ERROR("'(' expected"); }
    | "while" '(' error                                           { SYNTAX_ERROR("boolean expression expected"); }
    | "while" '(' condition error                                 { SYNTAX_ERROR("')' expected"); }
    | "while" '(' condition ')' error                             { SYNTAX_ERROR("statement(s) expected"); }
    | "while" '(' condition ')' statementList error               { SYNTAX_ERROR("'end while' expected"); }
    | "while" '(' condition ')' statementList "end" error         { SYNTAX_ERROR("'end while' expected"); }
    | "while" '(' condition ')' statementList "end" "while" error { SYNTAX_ERROR("newline expected"); }
    ;

messageStatement
    : "message" '(' stringExpression ')' NEWLINE       { $$ = program.MakeMessage($3); }
    | "message" error                                  { SYNTAX_ERROR("'(' expected"); }
    | "message" '(' error                              { SYNTAX_ERROR("string expression expected"); }
    | "message" '(' stringExpression ')' error         { SYNTAX_ERROR("newline expected"); }
    ;

waitStatement
    : "wait" '(' expression ')' NEWLINE                { $$ = program.MakeStatement('w', nullptr, nullptr, $3); }
    | "wait" error                                     { SYNTAX_ERROR("'(' expected"); }
    | "wait" '(' error                                 { SYNTAX_ERROR("expression expected"); }
    | "wait" '(' expression ')' error                  { SYNTAX_ERROR("newline expected"); }
    ;

/* ---- Integer expressions */

expression
    : NUMBER                        { $$ = program.MakeConstant($1); }
    | INT_VAR                       { $$ = Released(program, $1, program.MakeVariableRef($1, nullptr, 0)); }
    | INT_ARRAY '[' expression ']'  { $$ = Released(program, $1, program.MakeVariableRef($1, $3, 0)); }
    | '(' expression ')'            { $$ = $2; }
    | expression '+' expression     { $$ = program.MakeBinary($1, $3, '+'); }
    | expression '-' expression     { $$ = program.MakeBinary($1, $3, '-'); }
    | expression '*' expression     { $$ = program.MakeBinary($1, $3, '*'); }
    | expression '/' expression     { $$ = program.MakeBinary($1, $3, '/'); }
    | expression "mod" expression   { $$ = program.MakeBinary($1, $3, 'm'); }
    | expression ".and." expression { $$ = program.MakeBinary($1, $3, 'a'); }
    | expression ".or." expression  { $$ = program.MakeBinary($1, $3, 'o'); }
    | '-' expression %prec UNARY    { $$ = program.MakeUnary($2, '-'); }
    | ".not." expression %prec UNARY { $$ = program.MakeUnary($2, 'n'); }
    | "random" '(' expression ',' expression ')'                 { $$ = program.MakeBinary($3, $5, 'r'); }
    | "change_time_with_pitch" '(' expression ',' expression ')' { $$ = program.MakeBinary($3, $5, 'T'); }
    | "sh_left" '(' expression ',' expression ')'                { $$ = program.MakeBinary($3, $5, 'L'); }
    | "sh_right" '(' expression ',' expression ')'               { $$ = program.MakeBinary($3, $5, 'R'); }
    | "abs" '(' expression ')'                                   { $$ = program.MakeUnary($3, 'A'); }
    | "by_marks" '(' expression ')'                              { $$ = program.MakeUnary($3, 'B'); }
    | "event_status" '(' expression ')'                          { $$ = program.MakeUnary($3, 'e'); }
    | "lsb" '(' expression ')'                                   { $$ = program.MakeUnary($3, 'l'); }
    | "msb" '(' expression ')'                                   { $$ = program.MakeUnary($3, 'm'); }
    | "num_elements" '(' INT_ARRAY ')'
        { $$ = Released(program, $3, program.MakeNumElements($3)); }
    | "search" '(' INT_ARRAY ',' expression ')'
        { $$ = Released(program, $3, program.MakeSearch($3, $5)); }
    | "find_group" '(' stringExpression ')'                      { $$ = program.MakeFindGroup($3); }
    | "_num_slices" '(' expression ')'                           { $$ = program.MakeSliceQuery('n', $3, nullptr); }
    | "_slice_start" '(' expression ',' expression ')'           { $$ = program.MakeSliceQuery('0', $3, $5); }
    | "_slice_length" '(' expression ',' expression ')'          { $$ = program.MakeSliceQuery('l', $3, $5); }
    | "_slice_idx_loop_start" '(' expression ',' expression ')'  { $$ = program.MakeSliceQuery('s', $3, $5); }
    | "_slice_idx_loop_end" '(' expression ',' expression ')'    { $$ = program.MakeSliceQuery('e', $3, $5); }
    | "_slice_loop_count" '(' expression ',' expression ')'      { $$ = program.MakeSliceQuery('c', $3, $5); }
    | playNoteCall          { $$ = ScriptMakeResultExpr(program, $1); }
    | getEngineParCall      { $$ = ScriptMakeResultExpr(program, $1); }
    | getEngineParMultiCall { $$ = ScriptMakeResultExpr(program, $1); }
    | error                                 { SYNTAX_ERROR("expression expected"); }
    | INT_ARRAY error                       { SYNTAX_ERROR("'[' expected"); }
    | INT_ARRAY '[' expression error        { SYNTAX_ERROR("']' expected"); }
    | '(' expression error                  { SYNTAX_ERROR("')' expected"); }
    | "random" error                        { SYNTAX_ERROR("'(' expected"); }
    | "random" '(' expression error         { SYNTAX_ERROR("',' expected - random() needs 2 arguments"); }
    | "random" '(' expression ',' expression error { SYNTAX_ERROR("')' expected"); }
    ;

/* ---- Conditions */

condition
    : expression '<' expression   { $$ = program.MakeBinary($1, $3, '<'); }
    | expression '>' expression   { $$ = program.MakeBinary($1, $3, '>'); }
    | expression "<=" expression  { $$ = program.MakeBinary($1, $3, 'l'); }
    | expression ">=" expression  { $$ = program.MakeBinary($1, $3, 'g'); }
    | expression '=' expression   { $$ = program.MakeBinary($1, $3, '='); }
    | expression '#' expression   { $$ = program.MakeBinary($1, $3, '#'); }
    | condition "and" condition   { $$ = program.MakeBinary($1, $3, '&'); }
    | condition "or" condition    { $$ = program.MakeBinary($1, $3, '|'); }
    | "not" condition             { $$ = program.MakeUnary($2, '!'); }
    | '(' condition ')'           { $$ = $2; }
    | "in_range" '(' expression ',' expression ',' expression ')' { $$ = program.MakeInRange($3, $5, $7, 'r'); }
    | "array_equal" '(' INT_ARRAY ',' INT_ARRAY ')'
        {
            $$ = program.MakeArrayEqual($3, $5);
            program.ReleaseText($3);
            program.ReleaseText($5);
        }
    | "not" error                 { SYNTAX_ERROR("boolean expression expected"); }
    | '(' condition error         { SYNTAX_ERROR("')' expected"); }
    | "in_range" error            { SYNTAX_ERROR("'(' expected"); }
    | "in_range" '(' expression error
        { SYNTAX_ERROR("',' expected - in_range() needs three arguments"); }
    | "in_range" '(' expression ',' expression error
        { SYNTAX_ERROR("',' expected - in_range() needs three arguments"); }
    | "in_range" '(' expression ',' expression ',' expression error
        { SYNTAX_ERROR("')' expected"); }
    ;

/* ---- String expressions */

stringExpression
    : STRING
        {
            $$ = ScriptMakeStringExpr(program, 's', $1, nullptr, nullptr, nullptr);
            delete[] $1;
        }
    | STR_VAR                            { $$ = Released(program, $1, program.MakeStringVariableRef($1, nullptr)); }
    | STR_ARRAY '[' expression ']'       { $$ = Released(program, $1, program.MakeStringVariableRef($1, $3)); }
    | expression %prec '&'               { $$ = ScriptMakeStringExpr(program, 'e', nullptr, $1, nullptr, nullptr); }
    | "group_name" '(' expression ')'    { $$ = ScriptMakeStringExpr(program, 'g', nullptr, $3, nullptr, nullptr); }
    | "_get_folder" '(' expression ')'   { $$ = ScriptMakeStringExpr(program, 'f', nullptr, $3, nullptr, nullptr); }
    | stringExpression '&' stringExpression { $$ = ScriptMakeStringExpr(program, 'c', nullptr, nullptr, $1, $3); }
    ;

%%

// The grammar's terminals carry the scanner's codes.
static_assert(STRING == scripttoken::STRING && INT_VAR == scripttoken::INT_VAR && NUMBER == scripttoken::NUMBER &&
              STR_ARRAY == scripttoken::STR_ARRAY && NEWLINE == scripttoken::NEWLINE);
static_assert(K_ON == scripttoken::FIRST_KEYWORD && K_X_RESET_ENGINE == scripttoken::LAST_KEYWORD &&
              UNARY == scripttoken::UNARY);

int scriptyylex(SCRIPTYYSTYPE* value, ScriptProgram& program)
{
    ScriptTokenValue token{};
    const int32_t code = ScriptLex(token, program);
    switch (code)
    {
    case scripttoken::STRING:
        value->literal = token.text;
        break;
    case scripttoken::INT_VAR:
    case scripttoken::INT_ARRAY:
    case scripttoken::IDENT:
    case scripttoken::STR_VAR:
    case scripttoken::STR_ARRAY:
        value->text = token.text;
        break;
    case scripttoken::NUMBER:
        value->number = token.number;
        break;
    default:
        break;
    }
    return code;
}

void scriptyyerror(ScriptProgram& program, const char* message)
{
    // Bison's two messages, in the words of the script language.
    const bool exhausted = std::strcmp(message, "memory exhausted") == 0;
    ScriptParseErrorSink(program, exhausted ? "parser stack overflow" : "parse error");
}

int32_t ScriptLex(ScriptTokenValue& value, ScriptProgram& program)
{
    return program.engine != nullptr ? program.engine->GetSourceScanner().NextToken(value) : 0;
}

int32_t ScriptParse(ScriptProgram& program)
{
    return scriptyyparse(program);
}
