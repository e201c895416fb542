/* The grammar of the older text patch format and of the drum-kit text
   format, for GNU Bison (LALR(1), default reductions). The accepted language,
   the calls and their order are described in LegacyPatchGrammar.h.

   Form. Every element after its "<" is written as a tail nonterminal (the
   "_t" rules), and the parents write the "<" themselves: optional elements
   are spelled out as alternatives of the element that follows them, so the
   parser always shifts the "<" before it decides, and one token of
   look-ahead (the element's keyword) suffices. Sequences are left-recursive,
   so the state stack stays shallow whatever the number of entries, groups,
   zones or programs.

   Values. Strings carry the scanner's text, valid until the next string is
   scanned: "pushed" hands it to PushText in the reduction right after the
   string, before any further token is read. Pairs and lists are owned by the
   parser's stack until an action hands them to the loader (%destructor frees
   those that an error discards); an action that hands over a list while its
   rule goes on clears the list's stack slot.

   Errors. Only an entry of a V-list may be replaced after an error ("ventry:
   error"), which gives bison's recovery exactly the reach the format
   allows; the loader's answer to the report may end the parse there. */

%code requires {
#include <cstdint>
struct LegacyParseState;
struct LegacyValuePair;
class LegacyValueList;
}

%{
#include "engine/patchxml/LegacyPatchGrammar.h"
#include "engine/patchxml/LegacyPatchScanner.h"

#include <cstring>
#include <memory>
#include <string_view>

// The stacks start with room for 200 entries and double up to 1000.
#define YYINITDEPTH 200
#define YYMAXDEPTH 1000

struct LegacyParseState
{
    LegacyPatchReceiver& loader;
    bool stop = false; // the loader declined recovery after an error
};
%}

%define api.pure full
%define api.prefix {legacyyy}
%parse-param {LegacyParseState& state}
%lex-param {LegacyParseState& state}

%union {
    const char* text;
    LegacyValuePair* pair;
    LegacyValueList* list;
}

%destructor { delete $$; } <pair> <list>

%token <text> T_STRING 258
%token T_DECL_OPEN 259 T_DECL_CLOSE 260 T_OPEN 261 T_CLOSE 262 T_END_OPEN 263 T_EMPTY_CLOSE 264
%token K_XML 265 K_ORVL_BANK 266 K_ORVL_PROGRAM 267 K_ORVL_GROUP 268 K_ORVL_ZONE 269
%token K_ORVL_INT_MOD 270 K_ORVL_EXT_MOD 271 K_ORVL_STAT_MOD 272 K_ORVL_PRESET 273 K_LOOP 274
%token K_NAME 275 K_INDEX 276 K_TYPE 277 K_GROUP_IDX 278 K_VERSION 279 K_V 280 K_VALUE 281
%token K_PLAY_POS_OFFSET 282 K_LOOP_OFFSET 283 K_FILTER 284 K_GRAIN 285 K_START_CRITERIA 286
%token K_FX_COMPRESSOR 287 K_FX_INVERTER 288 K_FX_LO_FI 289 K_FX_SHAPER 290 K_FX_STEREO 291
%token K_FX_FILTER 292 K_FX_DISTORTION 293 K_FX_DELAY 294 K_FX_CHORUS 295 K_FX_FLANGER 296
%token K_FX_PHASER 297 K_FX_REVERB 298 K_POLYPHONY 299 K_VOICE_GROUP 300 K_GROUP_START 301 K_LFO 302
%token K_ENVELOPE 303 K_ARPEGG 304 K_ENV_FOLLOW 305 K_GLIDE 306 K_X_SYNC 307 K_MOD_TABLE 308
%token K_GROUPS 309 K_ZONES 310 K_LOOPS 311 K_INT_MODULATORS 312 K_EXT_MODULATORS 313
%token K_STAT_MODULATORS 314 K_PARAMETERS 315 K_SEND_LEVELS 316 K_SAMPLE 317 K_AUTOMATION 318
%token K_AUT_OBJ 319 K_THUMPA_PATCH 320 K_VOLUME 321 K_SAMPLE_SLOT 322 K_LABEL 323 K_PAN 324
%token K_OUTPUT 325 K_MUTE_GROUP 326 K_MIDI_CHANNEL 327 K_ROOT_KEY 328 K_STATUS 329 K_LOW_KEY 330
%token K_HIGH_KEY 331 K_VATTACK 332 K_VHOLD 333 K_VDECAY 334 K_VSUSTAIN 335 K_VRELEASE 336
%token K_PDECAY1 337 K_PDECAY2 338 K_PBREAK 339 K_PAMOUNT 340 K_PITCH 341 K_FXSTART 342
%token K_FXLENGTH 343 K_FXCOUNT 344 K_SSTART 345 K_FXSTART_UNIT 346 K_FXLENGTH_UNIT 347
%token K_SSTART_UNIT 348 K_TUNING_UNIT 349 K_MASTER_AMOUNT 350 K_MOD_PRESET_NAME 351 K_MOD_SRC0 352
%token K_MOD_DEST0 353 K_MOD_AMT0 354 K_MOD_SRC1 355 K_MOD_DEST1 356 K_MOD_AMT1 357 K_MOD_SRC2 358
%token K_MOD_DEST2 359 K_MOD_AMT2 360 K_MOD_SRC3 361 K_MOD_DEST3 362 K_MOD_AMT3 363 K_MOD_SRC4 364
%token K_MOD_DEST4 365 K_MOD_AMT4 366 K_MOD_SRC5 367 K_MOD_DEST5 368 K_MOD_AMT5 369 K_MOD_SRC6 370
%token K_MOD_DEST6 371 K_MOD_AMT6 372 K_MOD_SRC7 373 K_MOD_DEST7 374 K_MOD_AMT7 375 K_WAVESHAPER 376
%token K_BITREDUCTION 377 K_FILE 378 K_LOW_VELO 379 K_HIGH_VELO 380 K_LAYER_VOLUME 381

%type <list> vlist params_t zone_sample_t fxfilter_t startcrit_t startcrit_close intmod_t typed_part_t typed_part_body
%type <list> extmod_t statmod_t voicegroup_t loop_t slot_attrs
%type <list> sendlevels_t playpos_t loopoffset_t grain_t filter_t comp_t inverter_t lofi_t shaper_t stereo_t
%type <list> distortion_t delay_t chorus_t flanger_t phaser_t reverb_t
%type <pair> ventry slot_attr
%type <text> slot_key

%code {
int legacyyylex(LEGACYYYSTYPE* value, LegacyParseState& state);
void legacyyyerror(LegacyParseState& state, const char* message);

namespace
{
// The grammar's token numbers are the scanner's.
constexpr bool KeywordIs(int32_t code, std::string_view text)
{
    return code >= LEGACY_FIRST_KEYWORD && code <= LEGACY_LAST_KEYWORD &&
           text == LEGACY_KEYWORDS[code - LEGACY_FIRST_KEYWORD];
}
constexpr bool CodeIs(int32_t code, int32_t scannerCode)
{
    return code == scannerCode;
}
static_assert(CodeIs(T_STRING, LEGACY_STRING) && CodeIs(T_DECL_OPEN, LEGACY_DECL_OPEN) &&
              CodeIs(T_DECL_CLOSE, LEGACY_DECL_CLOSE) && CodeIs(T_OPEN, LEGACY_OPEN) &&
              CodeIs(T_CLOSE, LEGACY_CLOSE) && CodeIs(T_END_OPEN, LEGACY_END_OPEN) &&
              CodeIs(T_EMPTY_CLOSE, LEGACY_EMPTY_CLOSE));
static_assert(KeywordIs(K_XML, "xml"));
static_assert(KeywordIs(K_ORVL_BANK, "Orvl_Bank"));
static_assert(KeywordIs(K_ORVL_PROGRAM, "Orvl_Program"));
static_assert(KeywordIs(K_ORVL_GROUP, "Orvl_Group"));
static_assert(KeywordIs(K_ORVL_ZONE, "Orvl_Zone"));
static_assert(KeywordIs(K_ORVL_INT_MOD, "Orvl_IntMod"));
static_assert(KeywordIs(K_ORVL_EXT_MOD, "Orvl_ExtMod"));
static_assert(KeywordIs(K_ORVL_STAT_MOD, "Orvl_StatMod"));
static_assert(KeywordIs(K_ORVL_PRESET, "Orvl_Preset"));
static_assert(KeywordIs(K_LOOP, "Loop"));
static_assert(KeywordIs(K_NAME, "name"));
static_assert(KeywordIs(K_INDEX, "index"));
static_assert(KeywordIs(K_TYPE, "type"));
static_assert(KeywordIs(K_GROUP_IDX, "groupIdx"));
static_assert(KeywordIs(K_VERSION, "version"));
static_assert(KeywordIs(K_V, "V"));
static_assert(KeywordIs(K_VALUE, "value"));
static_assert(KeywordIs(K_PLAY_POS_OFFSET, "PlayPosOffset"));
static_assert(KeywordIs(K_LOOP_OFFSET, "LoopOffset"));
static_assert(KeywordIs(K_FILTER, "Filter"));
static_assert(KeywordIs(K_GRAIN, "Grain"));
static_assert(KeywordIs(K_START_CRITERIA, "StartCriteria"));
static_assert(KeywordIs(K_FX_COMPRESSOR, "FXCompressor"));
static_assert(KeywordIs(K_FX_INVERTER, "FXInverter"));
static_assert(KeywordIs(K_FX_LO_FI, "FXLoFi"));
static_assert(KeywordIs(K_FX_SHAPER, "FXShaper"));
static_assert(KeywordIs(K_FX_STEREO, "FXStereo"));
static_assert(KeywordIs(K_FX_FILTER, "FXFilter"));
static_assert(KeywordIs(K_FX_DISTORTION, "FXDistortion"));
static_assert(KeywordIs(K_FX_DELAY, "FXDelay"));
static_assert(KeywordIs(K_FX_CHORUS, "FXChorus"));
static_assert(KeywordIs(K_FX_FLANGER, "FXFlanger"));
static_assert(KeywordIs(K_FX_PHASER, "FXPhaser"));
static_assert(KeywordIs(K_FX_REVERB, "FXReverb"));
static_assert(KeywordIs(K_POLYPHONY, "Polyphony"));
static_assert(KeywordIs(K_VOICE_GROUP, "VoiceGroup"));
static_assert(KeywordIs(K_GROUP_START, "GroupStart"));
static_assert(KeywordIs(K_LFO, "LFO"));
static_assert(KeywordIs(K_ENVELOPE, "Envelope"));
static_assert(KeywordIs(K_ARPEGG, "Arpegg"));
static_assert(KeywordIs(K_ENV_FOLLOW, "EnvFollow"));
static_assert(KeywordIs(K_GLIDE, "Glide"));
static_assert(KeywordIs(K_X_SYNC, "XSync"));
static_assert(KeywordIs(K_MOD_TABLE, "ModTable"));
static_assert(KeywordIs(K_GROUPS, "Groups"));
static_assert(KeywordIs(K_ZONES, "Zones"));
static_assert(KeywordIs(K_LOOPS, "Loops"));
static_assert(KeywordIs(K_INT_MODULATORS, "IntModulators"));
static_assert(KeywordIs(K_EXT_MODULATORS, "ExtModulators"));
static_assert(KeywordIs(K_STAT_MODULATORS, "StatModulators"));
static_assert(KeywordIs(K_PARAMETERS, "Parameters"));
static_assert(KeywordIs(K_SEND_LEVELS, "SendLevels"));
static_assert(KeywordIs(K_SAMPLE, "Sample"));
static_assert(KeywordIs(K_AUTOMATION, "Automation"));
static_assert(KeywordIs(K_AUT_OBJ, "AutObj"));
static_assert(KeywordIs(K_THUMPA_PATCH, "ThumpaPatch"));
static_assert(KeywordIs(K_VOLUME, "volume"));
static_assert(KeywordIs(K_SAMPLE_SLOT, "SampleSlot"));
static_assert(KeywordIs(K_LABEL, "label"));
static_assert(KeywordIs(K_PAN, "pan"));
static_assert(KeywordIs(K_OUTPUT, "output"));
static_assert(KeywordIs(K_MUTE_GROUP, "muteGroup"));
static_assert(KeywordIs(K_MIDI_CHANNEL, "midiChannel"));
static_assert(KeywordIs(K_ROOT_KEY, "rootKey"));
static_assert(KeywordIs(K_STATUS, "status"));
static_assert(KeywordIs(K_LOW_KEY, "lowKey"));
static_assert(KeywordIs(K_HIGH_KEY, "highKey"));
static_assert(KeywordIs(K_VATTACK, "vattack"));
static_assert(KeywordIs(K_VHOLD, "vhold"));
static_assert(KeywordIs(K_VDECAY, "vdecay"));
static_assert(KeywordIs(K_VSUSTAIN, "vsustain"));
static_assert(KeywordIs(K_VRELEASE, "vrelease"));
static_assert(KeywordIs(K_PDECAY1, "pdecay1"));
static_assert(KeywordIs(K_PDECAY2, "pdecay2"));
static_assert(KeywordIs(K_PBREAK, "pbreak"));
static_assert(KeywordIs(K_PAMOUNT, "pamount"));
static_assert(KeywordIs(K_PITCH, "pitch"));
static_assert(KeywordIs(K_FXSTART, "fxstart"));
static_assert(KeywordIs(K_FXLENGTH, "fxlength"));
static_assert(KeywordIs(K_FXCOUNT, "fxcount"));
static_assert(KeywordIs(K_SSTART, "sstart"));
static_assert(KeywordIs(K_FXSTART_UNIT, "fxstartUnit"));
static_assert(KeywordIs(K_FXLENGTH_UNIT, "fxlengthUnit"));
static_assert(KeywordIs(K_SSTART_UNIT, "sstartUnit"));
static_assert(KeywordIs(K_TUNING_UNIT, "tuningUnit"));
static_assert(KeywordIs(K_MASTER_AMOUNT, "masterAmount"));
static_assert(KeywordIs(K_MOD_PRESET_NAME, "modPresetName"));
static_assert(KeywordIs(K_MOD_SRC0, "modSrc0"));
static_assert(KeywordIs(K_MOD_DEST0, "modDest0"));
static_assert(KeywordIs(K_MOD_AMT0, "modAmt0"));
static_assert(KeywordIs(K_MOD_SRC1, "modSrc1"));
static_assert(KeywordIs(K_MOD_DEST1, "modDest1"));
static_assert(KeywordIs(K_MOD_AMT1, "modAmt1"));
static_assert(KeywordIs(K_MOD_SRC2, "modSrc2"));
static_assert(KeywordIs(K_MOD_DEST2, "modDest2"));
static_assert(KeywordIs(K_MOD_AMT2, "modAmt2"));
static_assert(KeywordIs(K_MOD_SRC3, "modSrc3"));
static_assert(KeywordIs(K_MOD_DEST3, "modDest3"));
static_assert(KeywordIs(K_MOD_AMT3, "modAmt3"));
static_assert(KeywordIs(K_MOD_SRC4, "modSrc4"));
static_assert(KeywordIs(K_MOD_DEST4, "modDest4"));
static_assert(KeywordIs(K_MOD_AMT4, "modAmt4"));
static_assert(KeywordIs(K_MOD_SRC5, "modSrc5"));
static_assert(KeywordIs(K_MOD_DEST5, "modDest5"));
static_assert(KeywordIs(K_MOD_AMT5, "modAmt5"));
static_assert(KeywordIs(K_MOD_SRC6, "modSrc6"));
static_assert(KeywordIs(K_MOD_DEST6, "modDest6"));
static_assert(KeywordIs(K_MOD_AMT6, "modAmt6"));
static_assert(KeywordIs(K_MOD_SRC7, "modSrc7"));
static_assert(KeywordIs(K_MOD_DEST7, "modDest7"));
static_assert(KeywordIs(K_MOD_AMT7, "modAmt7"));
static_assert(KeywordIs(K_WAVESHAPER, "waveshaper"));
static_assert(KeywordIs(K_BITREDUCTION, "bitreduction"));
static_assert(KeywordIs(K_FILE, "file"));
static_assert(KeywordIs(K_LOW_VELO, "lowVelo"));
static_assert(KeywordIs(K_HIGH_VELO, "highVelo"));
static_assert(KeywordIs(K_LAYER_VOLUME, "layerVolume"));
std::unique_ptr<LegacyValueList> Owned(LegacyValueList* list)
{
    return std::unique_ptr<LegacyValueList>(list);
}

std::unique_ptr<LegacyValuePair> Owned(LegacyValuePair* pair)
{
    return std::unique_ptr<LegacyValuePair>(pair);
}

void Hand(LegacyParseState& state, int32_t context, int32_t section, LegacyValueList* list)
{
    state.loader.HandleValueList(context, section, Owned(list));
}
} // namespace
}

%%

file
    : T_DECL_OPEN K_XML K_VERSION '=' T_STRING T_DECL_CLOSE content
    ;

content
    : program
    | bank
    | kit
    | preset
    ;

/* An attribute's text, pushed at once. */
pushed
    : '=' T_STRING { state.loader.PushText($2); }
    ;

/* Value entries and V-lists. */
ventry
    : T_OPEN K_V K_NAME pushed K_VALUE pushed ventry_close { $$ = state.loader.TakeValuePair().release(); }
    | error
        {
            if (state.stop)
                YYABORT;
            $$ = nullptr;
        }
    ;

ventry_close
    : T_EMPTY_CLOSE
    | T_CLOSE T_END_OPEN K_V T_CLOSE
    ;

vlist
    : ventry { $$ = state.loader.NewValueList(Owned($1)).release(); }
    | vlist ventry { $$ = state.loader.AddValuePair(Owned($1), Owned($2)).release(); }
    ;

/* Blocks without version. */
params_t
    : K_PARAMETERS T_CLOSE vlist T_END_OPEN K_PARAMETERS T_CLOSE { $$ = $3; }
    ;

zone_sample_t
    : K_SAMPLE T_CLOSE vlist T_END_OPEN K_SAMPLE T_CLOSE { $$ = $3; }
    ;

/* Versioned blocks: a list, or none for the two empty forms. */
sendlevels_t
    : K_SEND_LEVELS K_VERSION pushed T_CLOSE vlist T_END_OPEN K_SEND_LEVELS T_CLOSE { $$ = $5; }
    | K_SEND_LEVELS K_VERSION pushed T_CLOSE T_END_OPEN K_SEND_LEVELS T_CLOSE { $$ = nullptr; }
    | K_SEND_LEVELS K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

playpos_t
    : K_PLAY_POS_OFFSET K_VERSION pushed T_CLOSE vlist T_END_OPEN K_PLAY_POS_OFFSET T_CLOSE { $$ = $5; }
    | K_PLAY_POS_OFFSET K_VERSION pushed T_CLOSE T_END_OPEN K_PLAY_POS_OFFSET T_CLOSE { $$ = nullptr; }
    | K_PLAY_POS_OFFSET K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

loopoffset_t
    : K_LOOP_OFFSET K_VERSION pushed T_CLOSE vlist T_END_OPEN K_LOOP_OFFSET T_CLOSE { $$ = $5; }
    | K_LOOP_OFFSET K_VERSION pushed T_CLOSE T_END_OPEN K_LOOP_OFFSET T_CLOSE { $$ = nullptr; }
    | K_LOOP_OFFSET K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

grain_t
    : K_GRAIN K_VERSION pushed T_CLOSE vlist T_END_OPEN K_GRAIN T_CLOSE { $$ = $5; }
    | K_GRAIN K_VERSION pushed T_CLOSE T_END_OPEN K_GRAIN T_CLOSE { $$ = nullptr; }
    | K_GRAIN K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

filter_t
    : K_FILTER K_VERSION pushed T_CLOSE vlist T_END_OPEN K_FILTER T_CLOSE { $$ = $5; }
    | K_FILTER K_VERSION pushed T_CLOSE T_END_OPEN K_FILTER T_CLOSE { $$ = nullptr; }
    | K_FILTER K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

comp_t
    : K_FX_COMPRESSOR K_VERSION pushed T_CLOSE vlist T_END_OPEN K_FX_COMPRESSOR T_CLOSE { $$ = $5; }
    | K_FX_COMPRESSOR K_VERSION pushed T_CLOSE T_END_OPEN K_FX_COMPRESSOR T_CLOSE { $$ = nullptr; }
    | K_FX_COMPRESSOR K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

inverter_t
    : K_FX_INVERTER K_VERSION pushed T_CLOSE vlist T_END_OPEN K_FX_INVERTER T_CLOSE { $$ = $5; }
    | K_FX_INVERTER K_VERSION pushed T_CLOSE T_END_OPEN K_FX_INVERTER T_CLOSE { $$ = nullptr; }
    | K_FX_INVERTER K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

lofi_t
    : K_FX_LO_FI K_VERSION pushed T_CLOSE vlist T_END_OPEN K_FX_LO_FI T_CLOSE { $$ = $5; }
    | K_FX_LO_FI K_VERSION pushed T_CLOSE T_END_OPEN K_FX_LO_FI T_CLOSE { $$ = nullptr; }
    | K_FX_LO_FI K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

shaper_t
    : K_FX_SHAPER K_VERSION pushed T_CLOSE vlist T_END_OPEN K_FX_SHAPER T_CLOSE { $$ = $5; }
    | K_FX_SHAPER K_VERSION pushed T_CLOSE T_END_OPEN K_FX_SHAPER T_CLOSE { $$ = nullptr; }
    | K_FX_SHAPER K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

stereo_t
    : K_FX_STEREO K_VERSION pushed T_CLOSE vlist T_END_OPEN K_FX_STEREO T_CLOSE { $$ = $5; }
    | K_FX_STEREO K_VERSION pushed T_CLOSE T_END_OPEN K_FX_STEREO T_CLOSE { $$ = nullptr; }
    | K_FX_STEREO K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

distortion_t
    : K_FX_DISTORTION K_VERSION pushed T_CLOSE vlist T_END_OPEN K_FX_DISTORTION T_CLOSE { $$ = $5; }
    | K_FX_DISTORTION K_VERSION pushed T_CLOSE T_END_OPEN K_FX_DISTORTION T_CLOSE { $$ = nullptr; }
    | K_FX_DISTORTION K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

delay_t
    : K_FX_DELAY K_VERSION pushed T_CLOSE vlist T_END_OPEN K_FX_DELAY T_CLOSE { $$ = $5; }
    | K_FX_DELAY K_VERSION pushed T_CLOSE T_END_OPEN K_FX_DELAY T_CLOSE { $$ = nullptr; }
    | K_FX_DELAY K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

chorus_t
    : K_FX_CHORUS K_VERSION pushed T_CLOSE vlist T_END_OPEN K_FX_CHORUS T_CLOSE { $$ = $5; }
    | K_FX_CHORUS K_VERSION pushed T_CLOSE T_END_OPEN K_FX_CHORUS T_CLOSE { $$ = nullptr; }
    | K_FX_CHORUS K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

flanger_t
    : K_FX_FLANGER K_VERSION pushed T_CLOSE vlist T_END_OPEN K_FX_FLANGER T_CLOSE { $$ = $5; }
    | K_FX_FLANGER K_VERSION pushed T_CLOSE T_END_OPEN K_FX_FLANGER T_CLOSE { $$ = nullptr; }
    | K_FX_FLANGER K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

phaser_t
    : K_FX_PHASER K_VERSION pushed T_CLOSE vlist T_END_OPEN K_FX_PHASER T_CLOSE { $$ = $5; }
    | K_FX_PHASER K_VERSION pushed T_CLOSE T_END_OPEN K_FX_PHASER T_CLOSE { $$ = nullptr; }
    | K_FX_PHASER K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

reverb_t
    : K_FX_REVERB K_VERSION pushed T_CLOSE vlist T_END_OPEN K_FX_REVERB T_CLOSE { $$ = $5; }
    | K_FX_REVERB K_VERSION pushed T_CLOSE T_END_OPEN K_FX_REVERB T_CLOSE { $$ = nullptr; }
    | K_FX_REVERB K_VERSION pushed T_EMPTY_CLOSE { $$ = nullptr; }
    ;

/* FXFilter: its own values and a Filter block, or empty (the missing
   Filter's version is then pushed as "0.0"). */
fxfilter_t
    : K_FX_FILTER K_VERSION pushed T_CLOSE vlist T_OPEN filter_t T_END_OPEN K_FX_FILTER T_CLOSE
        { $$ = state.loader.JoinValueLists(Owned($5), Owned($7)).release(); }
    | K_FX_FILTER K_VERSION pushed fxfilter_empty
        {
            state.loader.PushText("0.0");
            $$ = nullptr;
        }
    ;

fxfilter_empty
    : T_CLOSE T_END_OPEN K_FX_FILTER T_CLOSE
    | T_EMPTY_CLOSE
    ;

/* StartCriteria: a missing index is pushed as "0" before the version. */
startcrit_t
    : K_START_CRITERIA startcrit_index K_VERSION pushed startcrit_close { $$ = $5; }
    ;

startcrit_index
    : K_INDEX pushed
    | %empty { state.loader.PushText("0"); }
    ;

startcrit_close
    : T_CLOSE vlist T_END_OPEN K_START_CRITERIA T_CLOSE { $$ = $2; }
    | T_CLOSE T_END_OPEN K_START_CRITERIA T_CLOSE { $$ = nullptr; }
    | T_EMPTY_CLOSE { $$ = nullptr; }
    ;

/* Modulators. */
intmod_t
    : K_ORVL_INT_MOD K_INDEX pushed K_VERSION pushed T_CLOSE vlist T_OPEN typed_part_t T_END_OPEN K_ORVL_INT_MOD T_CLOSE
        { $$ = state.loader.JoinValueLists(Owned($7), Owned($9)).release(); }
    ;

/* The typed part of an internal modulator: its own word is pushed as soon
   as it is read, then its type and version. */
typed_part_t
    : K_LFO { state.loader.PushText("LFO"); } typed_part_body T_END_OPEN K_LFO T_CLOSE { $$ = $3; }
    | K_ENVELOPE { state.loader.PushText("Envelope"); } typed_part_body T_END_OPEN K_ENVELOPE T_CLOSE { $$ = $3; }
    | K_ARPEGG { state.loader.PushText("Arpegg"); } typed_part_body T_END_OPEN K_ARPEGG T_CLOSE { $$ = $3; }
    | K_ENV_FOLLOW { state.loader.PushText("EnvFollow"); } typed_part_body T_END_OPEN K_ENV_FOLLOW T_CLOSE { $$ = $3; }
    | K_GLIDE { state.loader.PushText("Glide"); } typed_part_body T_END_OPEN K_GLIDE T_CLOSE { $$ = $3; }
    | K_X_SYNC { state.loader.PushText("XSync"); } typed_part_body T_END_OPEN K_X_SYNC T_CLOSE { $$ = $3; }
    ;

typed_part_body
    : K_TYPE pushed K_VERSION pushed T_CLOSE vlist { $$ = $6; }
    ;

extmod_t
    : K_ORVL_EXT_MOD K_INDEX pushed K_VERSION pushed T_CLOSE vlist T_END_OPEN K_ORVL_EXT_MOD T_CLOSE { $$ = $7; }
    | K_ORVL_EXT_MOD K_INDEX pushed K_VERSION pushed T_CLOSE vlist T_OPEN modtable_t T_END_OPEN K_ORVL_EXT_MOD T_CLOSE
        { $$ = $7; }
    ;

/* A modulation table hands its list over as soon as its values are read. */
modtable_t
    : K_MOD_TABLE K_VERSION pushed T_CLOSE vlist
        {
            Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_MOD_TABLE, $5);
            $5 = nullptr;
        }
      T_END_OPEN K_MOD_TABLE T_CLOSE
    ;

statmod_t
    : K_ORVL_STAT_MOD K_INDEX pushed K_VERSION pushed T_CLOSE vlist T_END_OPEN K_ORVL_STAT_MOD T_CLOSE { $$ = $7; }
    ;

intmods_t
    : K_INT_MODULATORS T_CLOSE intmod_items T_END_OPEN K_INT_MODULATORS T_CLOSE
    | K_INT_MODULATORS T_CLOSE T_END_OPEN K_INT_MODULATORS T_CLOSE
    | K_INT_MODULATORS T_EMPTY_CLOSE
    ;

intmod_items
    : T_OPEN intmod_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_INT_MOD, $2); }
    | intmod_items T_OPEN intmod_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_INT_MOD, $3); }
    ;

extmods_t
    : K_EXT_MODULATORS T_CLOSE extmod_items T_END_OPEN K_EXT_MODULATORS T_CLOSE
    | K_EXT_MODULATORS T_CLOSE T_END_OPEN K_EXT_MODULATORS T_CLOSE
    | K_EXT_MODULATORS T_EMPTY_CLOSE
    ;

extmod_items
    : T_OPEN extmod_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_EXT_MOD, $2); }
    | extmod_items T_OPEN extmod_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_EXT_MOD, $3); }
    ;

statmods_t
    : K_STAT_MODULATORS T_CLOSE statmod_items T_END_OPEN K_STAT_MODULATORS T_CLOSE
    | K_STAT_MODULATORS T_CLOSE T_END_OPEN K_STAT_MODULATORS T_CLOSE
    | K_STAT_MODULATORS T_EMPTY_CLOSE
    ;

statmod_items
    : T_OPEN statmod_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_STAT_MOD, $2); }
    | statmod_items T_OPEN statmod_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_STAT_MOD, $3); }
    ;

/* Automation objects hand their lists over as soon as their values are
   read. */
automation_t
    : K_AUTOMATION T_CLOSE autobj_items T_END_OPEN K_AUTOMATION T_CLOSE
    ;

autobj_items
    : T_OPEN autobj_t
    | autobj_items T_OPEN autobj_t
    ;

autobj_t
    : K_AUT_OBJ K_VERSION pushed T_CLOSE vlist
        {
            Hand(state, LEGACY_CONTEXT_AUTOMATION, LEGACY_SECTION_PARAMETERS, $5);
            $5 = nullptr;
        }
      T_END_OPEN K_AUT_OBJ T_CLOSE
    ;

/* Polyphony: at least one voice group. */
polyphony_t
    : K_POLYPHONY T_CLOSE voicegroup_items T_END_OPEN K_POLYPHONY T_CLOSE
    ;

voicegroup_items
    : T_OPEN voicegroup_t { Hand(state, LEGACY_CONTEXT_PROGRAM, LEGACY_SECTION_VOICE_GROUP, $2); }
    | voicegroup_items T_OPEN voicegroup_t { Hand(state, LEGACY_CONTEXT_PROGRAM, LEGACY_SECTION_VOICE_GROUP, $3); }
    ;

voicegroup_t
    : K_VOICE_GROUP K_INDEX pushed K_VERSION pushed T_CLOSE vlist T_END_OPEN K_VOICE_GROUP T_CLOSE { $$ = $7; }
    ;

/* Group. */
group
    : group_start group_body T_END_OPEN K_ORVL_GROUP T_CLOSE { state.loader.EndGroup(); }
    ;

group_start
    : T_OPEN K_ORVL_GROUP K_INDEX pushed K_NAME pushed K_VERSION pushed T_CLOSE { state.loader.BeginGroup(); }
    ;

group_head
    : T_OPEN g_params T_OPEN g_playpos
    | T_OPEN g_params T_OPEN automation_t T_OPEN g_playpos
    ;

group_source
    : group_head T_OPEN g_loopoffset T_OPEN g_sendlevels T_OPEN g_grain
    | group_head T_OPEN g_loopoffset T_OPEN g_sendlevels T_OPEN g_startcrit T_OPEN g_grain
    | group_head T_OPEN g_loopoffset T_OPEN g_sendlevels
      T_OPEN K_GROUP_START T_CLOSE g_startcrit_items T_END_OPEN K_GROUP_START T_CLOSE T_OPEN g_grain
    ;

g_startcrit_items
    : T_OPEN g_startcrit
    | g_startcrit_items T_OPEN g_startcrit
    ;

group_effects
    : group_source T_OPEN g_filter T_OPEN g_comp T_OPEN g_lofi
    | group_source T_OPEN g_filter T_OPEN g_comp T_OPEN g_inverter T_OPEN g_lofi
    ;

group_effects_end
    : group_effects T_OPEN g_shaper T_OPEN g_stereo T_OPEN g_distortion
    | group_effects T_OPEN g_shaper T_OPEN g_stereo T_OPEN g_fxfilter T_OPEN g_distortion
    ;

group_body
    : group_effects_end T_OPEN intmods_t T_OPEN extmods_t
    | group_effects_end T_OPEN intmods_t T_OPEN extmods_t T_OPEN statmods_t
    ;

g_params: params_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_PARAMETERS, $1); };
g_playpos: playpos_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_PLAY_POS_OFFSET, $1); };
g_loopoffset: loopoffset_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_LOOP_OFFSET, $1); };
g_sendlevels: sendlevels_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_SEND_LEVELS, $1); };
g_startcrit: startcrit_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_START_CRITERIA, $1); };
g_grain: grain_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_GRAIN, $1); };
g_filter: filter_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_FILTER, $1); };
g_comp: comp_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_FX_COMPRESSOR, $1); };
g_inverter: inverter_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_FX_INVERTER, $1); };
g_lofi: lofi_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_FX_LOFI, $1); };
g_shaper: shaper_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_FX_SHAPER, $1); };
g_stereo: stereo_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_FX_STEREO, $1); };
g_fxfilter: fxfilter_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_FX_FILTER, $1); };
g_distortion: distortion_t { Hand(state, LEGACY_CONTEXT_GROUP, LEGACY_SECTION_FX_DISTORTION, $1); };

/* Zone. */
zone
    : zone_start T_OPEN z_params T_OPEN loops_t T_OPEN z_sample T_END_OPEN K_ORVL_ZONE T_CLOSE
        { state.loader.EndZone(); }
    ;

zone_start
    : T_OPEN K_ORVL_ZONE K_INDEX pushed K_GROUP_IDX pushed K_VERSION pushed T_CLOSE { state.loader.BeginZone(); }
    ;

z_params: params_t { Hand(state, LEGACY_CONTEXT_ZONE, LEGACY_SECTION_PARAMETERS, $1); };
z_sample: zone_sample_t { Hand(state, LEGACY_CONTEXT_ZONE, LEGACY_SECTION_SAMPLE, $1); };

loops_t
    : K_LOOPS T_CLOSE loop_items T_END_OPEN K_LOOPS T_CLOSE
    | K_LOOPS T_CLOSE T_END_OPEN K_LOOPS T_CLOSE
    | K_LOOPS T_EMPTY_CLOSE
    ;

loop_items
    : T_OPEN loop_t { Hand(state, LEGACY_CONTEXT_ZONE, LEGACY_SECTION_LOOP, $2); }
    | loop_items T_OPEN loop_t { Hand(state, LEGACY_CONTEXT_ZONE, LEGACY_SECTION_LOOP, $3); }
    ;

loop_t
    : K_LOOP K_INDEX pushed K_VERSION pushed T_CLOSE vlist T_END_OPEN K_LOOP T_CLOSE { $$ = $7; }
    ;

/* Program. */
program
    : program_start program_body T_END_OPEN K_ORVL_PROGRAM T_CLOSE { state.loader.EndProgram(); }
    ;

program_start
    : T_OPEN K_ORVL_PROGRAM K_INDEX pushed K_NAME pushed K_VERSION pushed T_CLOSE { state.loader.BeginProgram(); }
    ;

program_head
    : T_OPEN p_params T_OPEN polyphony_t
    | T_OPEN p_params T_OPEN automation_t T_OPEN polyphony_t
    ;

program_sends
    : program_head T_OPEN p_delay T_OPEN p_chorus T_OPEN p_flanger T_OPEN p_phaser T_OPEN p_reverb
    ;

program_inserts
    : program_sends T_OPEN p_comp T_OPEN p_lofi
    | program_sends T_OPEN p_comp T_OPEN p_inverter T_OPEN p_lofi
    ;

program_inserts_end
    : program_inserts T_OPEN p_shaper T_OPEN p_stereo T_OPEN p_fxfilter T_OPEN p_distortion
    ;

program_groups
    : program_sends T_OPEN groups_t
    | program_inserts_end T_OPEN groups_t
    ;

program_body
    : program_groups T_OPEN zones_t
    ;

p_params: params_t { Hand(state, LEGACY_CONTEXT_PROGRAM, LEGACY_SECTION_PARAMETERS, $1); };
p_delay: delay_t { Hand(state, LEGACY_CONTEXT_PROGRAM, LEGACY_SECTION_FX_DELAY, $1); };
p_chorus: chorus_t { Hand(state, LEGACY_CONTEXT_PROGRAM, LEGACY_SECTION_FX_CHORUS, $1); };
p_flanger: flanger_t { Hand(state, LEGACY_CONTEXT_PROGRAM, LEGACY_SECTION_FX_FLANGER, $1); };
p_phaser: phaser_t { Hand(state, LEGACY_CONTEXT_PROGRAM, LEGACY_SECTION_FX_PHASER, $1); };
p_reverb: reverb_t { Hand(state, LEGACY_CONTEXT_PROGRAM, LEGACY_SECTION_FX_REVERB, $1); };
p_comp: comp_t { Hand(state, LEGACY_CONTEXT_PROGRAM, LEGACY_SECTION_FX_COMPRESSOR, $1); };
p_inverter: inverter_t { Hand(state, LEGACY_CONTEXT_PROGRAM, LEGACY_SECTION_FX_INVERTER, $1); };
p_lofi: lofi_t { Hand(state, LEGACY_CONTEXT_PROGRAM, LEGACY_SECTION_FX_LOFI, $1); };
p_shaper: shaper_t { Hand(state, LEGACY_CONTEXT_PROGRAM, LEGACY_SECTION_FX_SHAPER, $1); };
p_stereo: stereo_t { Hand(state, LEGACY_CONTEXT_PROGRAM, LEGACY_SECTION_FX_STEREO, $1); };
p_fxfilter: fxfilter_t { Hand(state, LEGACY_CONTEXT_PROGRAM, LEGACY_SECTION_FX_FILTER, $1); };
p_distortion: distortion_t { Hand(state, LEGACY_CONTEXT_PROGRAM, LEGACY_SECTION_FX_DISTORTION, $1); };

groups_t
    : K_GROUPS T_CLOSE group_items T_END_OPEN K_GROUPS T_CLOSE
    | K_GROUPS T_CLOSE T_END_OPEN K_GROUPS T_CLOSE
    | K_GROUPS T_EMPTY_CLOSE
    ;

group_items
    : group
    | group_items group
    ;

zones_t
    : K_ZONES T_CLOSE zone_items T_END_OPEN K_ZONES T_CLOSE
    | K_ZONES T_CLOSE T_END_OPEN K_ZONES T_CLOSE
    | K_ZONES T_EMPTY_CLOSE
    ;

zone_items
    : zone
    | zone_items zone
    ;

/* Bank. */
bank
    : bank_start T_OPEN b_params bank_programs T_END_OPEN K_ORVL_BANK T_CLOSE { state.loader.EndBank(); }
    ;

bank_start
    : T_OPEN K_ORVL_BANK K_NAME pushed K_VERSION pushed T_CLOSE { state.loader.BeginBank(); }
    ;

b_params: params_t { Hand(state, LEGACY_CONTEXT_BANK, LEGACY_SECTION_PARAMETERS, $1); };

bank_programs
    : %empty
    | bank_programs program
    ;

/* Preset: exactly one item. */
preset
    : preset_start T_OPEN preset_item T_END_OPEN K_ORVL_PRESET T_CLOSE
    ;

preset_start
    : T_OPEN K_ORVL_PRESET K_VERSION pushed T_CLOSE { state.loader.BeginPreset(); }
    ;

preset_item
    : comp_t { Hand(state, LEGACY_CONTEXT_PRESET, LEGACY_SECTION_FX_COMPRESSOR, $1); }
    | inverter_t { Hand(state, LEGACY_CONTEXT_PRESET, LEGACY_SECTION_FX_INVERTER, $1); }
    | lofi_t { Hand(state, LEGACY_CONTEXT_PRESET, LEGACY_SECTION_FX_LOFI, $1); }
    | shaper_t { Hand(state, LEGACY_CONTEXT_PRESET, LEGACY_SECTION_FX_SHAPER, $1); }
    | stereo_t { Hand(state, LEGACY_CONTEXT_PRESET, LEGACY_SECTION_FX_STEREO, $1); }
    | distortion_t { Hand(state, LEGACY_CONTEXT_PRESET, LEGACY_SECTION_FX_DISTORTION, $1); }
    | fxfilter_t { Hand(state, LEGACY_CONTEXT_PRESET, LEGACY_SECTION_FX_FILTER, $1); }
    | delay_t { Hand(state, LEGACY_CONTEXT_PRESET, LEGACY_SECTION_FX_DELAY, $1); }
    | chorus_t { Hand(state, LEGACY_CONTEXT_PRESET, LEGACY_SECTION_FX_CHORUS, $1); }
    | flanger_t { Hand(state, LEGACY_CONTEXT_PRESET, LEGACY_SECTION_FX_FLANGER, $1); }
    | phaser_t { Hand(state, LEGACY_CONTEXT_PRESET, LEGACY_SECTION_FX_PHASER, $1); }
    | reverb_t { Hand(state, LEGACY_CONTEXT_PRESET, LEGACY_SECTION_FX_REVERB, $1); }
    | grain_t { Hand(state, LEGACY_CONTEXT_PRESET, LEGACY_SECTION_GRAIN, $1); }
    | filter_t { Hand(state, LEGACY_CONTEXT_PRESET, LEGACY_SECTION_FILTER, $1); }
    | intmod_t { Hand(state, LEGACY_CONTEXT_PRESET, LEGACY_SECTION_INT_MOD, $1); }
    | modtable_t
    ;

/* Drum kit. */
kit
    : kit_start slot_items T_END_OPEN K_THUMPA_PATCH T_CLOSE { state.loader.EndKit(); }
    ;

kit_start
    : T_OPEN K_THUMPA_PATCH K_NAME pushed K_VERSION pushed T_CLOSE { state.loader.BeginKit(0); }
    | T_OPEN K_THUMPA_PATCH K_NAME pushed K_VOLUME pushed K_VERSION pushed T_CLOSE { state.loader.BeginKit(1); }
    ;

slot_items
    : slot
    | slot_items slot
    ;

slot
    : slot_start layer_items T_END_OPEN K_SAMPLE_SLOT T_CLOSE { state.loader.EndSampleSlot(); }
    ;

slot_start
    : T_OPEN K_SAMPLE_SLOT K_INDEX pushed slot_attrs T_CLOSE { state.loader.BeginSampleSlot(Owned($5)); }
    ;

slot_attrs
    : slot_attr { $$ = state.loader.NewValueList(Owned($1)).release(); }
    | slot_attrs slot_attr { $$ = state.loader.AddValuePair(Owned($1), Owned($2)).release(); }
    ;

/* A slot attribute: its own word and its text are pushed, then paired. */
slot_attr
    : slot_key '=' T_STRING
        {
            state.loader.PushText($1);
            state.loader.PushText($3);
            $$ = state.loader.TakeValuePair().release();
        }
    ;

slot_key
    : K_LABEL { $$ = "label"; }
    | K_VOLUME { $$ = "volume"; }
    | K_PAN { $$ = "pan"; }
    | K_OUTPUT { $$ = "output"; }
    | K_MUTE_GROUP { $$ = "muteGroup"; }
    | K_MIDI_CHANNEL { $$ = "midiChannel"; }
    | K_ROOT_KEY { $$ = "rootKey"; }
    | K_STATUS { $$ = "status"; }
    | K_LOW_KEY { $$ = "lowKey"; }
    | K_HIGH_KEY { $$ = "highKey"; }
    | K_VATTACK { $$ = "vattack"; }
    | K_VHOLD { $$ = "vhold"; }
    | K_VDECAY { $$ = "vdecay"; }
    | K_VSUSTAIN { $$ = "vsustain"; }
    | K_VRELEASE { $$ = "vrelease"; }
    | K_PDECAY1 { $$ = "pdecay1"; }
    | K_PDECAY2 { $$ = "pdecay2"; }
    | K_PBREAK { $$ = "pbreak"; }
    | K_PAMOUNT { $$ = "pamount"; }
    | K_PITCH { $$ = "pitch"; }
    | K_FXSTART { $$ = "fxstart"; }
    | K_FXLENGTH { $$ = "fxlength"; }
    | K_FXCOUNT { $$ = "fxcount"; }
    | K_SSTART { $$ = "sstart"; }
    | K_FXSTART_UNIT { $$ = "fxstartUnit"; }
    | K_FXLENGTH_UNIT { $$ = "fxlengthUnit"; }
    | K_SSTART_UNIT { $$ = "sstartUnit"; }
    | K_TUNING_UNIT { $$ = "tuningUnit"; }
    | K_MASTER_AMOUNT { $$ = "masterAmount"; }
    | K_MOD_PRESET_NAME { $$ = "modPresetName"; }
    | K_MOD_SRC0 { $$ = "modSrc0"; }
    | K_MOD_DEST0 { $$ = "modDest0"; }
    | K_MOD_AMT0 { $$ = "modAmt0"; }
    | K_MOD_SRC1 { $$ = "modSrc1"; }
    | K_MOD_DEST1 { $$ = "modDest1"; }
    | K_MOD_AMT1 { $$ = "modAmt1"; }
    | K_MOD_SRC2 { $$ = "modSrc2"; }
    | K_MOD_DEST2 { $$ = "modDest2"; }
    | K_MOD_AMT2 { $$ = "modAmt2"; }
    | K_MOD_SRC3 { $$ = "modSrc3"; }
    | K_MOD_DEST3 { $$ = "modDest3"; }
    | K_MOD_AMT3 { $$ = "modAmt3"; }
    | K_MOD_SRC4 { $$ = "modSrc4"; }
    | K_MOD_DEST4 { $$ = "modDest4"; }
    | K_MOD_AMT4 { $$ = "modAmt4"; }
    | K_MOD_SRC5 { $$ = "modSrc5"; }
    | K_MOD_DEST5 { $$ = "modDest5"; }
    | K_MOD_AMT5 { $$ = "modAmt5"; }
    | K_MOD_SRC6 { $$ = "modSrc6"; }
    | K_MOD_DEST6 { $$ = "modDest6"; }
    | K_MOD_AMT6 { $$ = "modAmt6"; }
    | K_MOD_SRC7 { $$ = "modSrc7"; }
    | K_MOD_DEST7 { $$ = "modDest7"; }
    | K_MOD_AMT7 { $$ = "modAmt7"; }
    | K_WAVESHAPER { $$ = "waveshaper"; }
    | K_BITREDUCTION { $$ = "bitreduction"; }
    ;

layer_items
    : layer
    | layer_items layer
    ;

layer
    : T_OPEN K_SAMPLE K_FILE pushed K_LOW_VELO pushed K_HIGH_VELO pushed K_LAYER_VOLUME pushed layer_close
        { state.loader.AddSlotSample(); }
    ;

layer_close
    : T_EMPTY_CLOSE
    | T_CLOSE T_END_OPEN K_SAMPLE T_CLOSE
    ;

%%

int legacyyylex(LEGACYYYSTYPE* value, LegacyParseState& state)
{
    const char* text = nullptr;
    const int32_t code = state.loader.NextToken(text);
    if (code == LEGACY_STRING)
        value->text = text;
    return code;
}

void legacyyyerror(LegacyParseState& state, const char* message)
{
    // Bison reports a full stack as "memory exhausted" and everything else as
    // a syntax error.
    const bool overflow = std::strcmp(message, "memory exhausted") == 0;
    if (!state.loader.ReportParseError(overflow ? "parser stack overflow" : "parse error"))
        state.stop = true;
}

std::unique_ptr<LegacyValueList> LegacyPatchReceiver::NewValueList(std::unique_ptr<LegacyValuePair> pair)
{
    auto list = std::make_unique<LegacyValueList>();
    list->Append(std::move(pair));
    return list;
}

std::unique_ptr<LegacyValueList> LegacyPatchReceiver::AddValuePair(std::unique_ptr<LegacyValueList> list,
                                                                   std::unique_ptr<LegacyValuePair> pair)
{
    if (list != nullptr)
        list->Append(std::move(pair));
    return list;
}

std::unique_ptr<LegacyValueList> LegacyPatchReceiver::JoinValueLists(std::unique_ptr<LegacyValueList> first,
                                                                     std::unique_ptr<LegacyValueList> second)
{
    if (first == nullptr)
        return second;
    first->Join(std::move(second));
    return first;
}

int32_t ParseLegacyPatch(LegacyPatchReceiver& loader)
{
    LegacyParseState state{loader};
    return legacyyyparse(state);
}
