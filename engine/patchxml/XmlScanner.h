#pragma once

// The scanner of the patch XML dialect.
//
// Turns the text of a patch body into tokens for the grammar
// (PatchXmlGrammar.h): the punctuation of the dialect, the tag and attribute
// names it knows, and quoted values with their entities decoded. The XML
// patch loader derives from it and supplies the input (PatchScanner).
//
// Rules, longest match first, exact and case-sensitive. Between values: a
// double quote starts a value; the fixed texts of XmlToken below return their
// codes ("Loop" followed by "y" is LOOP and then the character 'y'; "Loops"
// is LOOPS); a line feed raises the line number and calls OnNewLine; blanks,
// tabs and carriage returns are skipped; a zero byte goes to WriteOutput;
// any other byte is returned as its own code (1 to 255), "=" included.
// Inside a value: a double quote ends it (token VALUE with the decoded text);
// "&quot;", "&apos;", "&amp;", "&lt;" and "&#" with exactly three decimal
// digits and ";" (the number modulo 256) become their byte; a line feed or a
// zero byte goes to WriteOutput and is neither stored nor counted; every
// other byte is stored as it is ("&gt;" and "&#65;" stay as written).
//
// At the end of the input NextToken answers 0, and again on every later
// call; a value still open there is dropped. Value texts live in the
// scanner's value store until ClearValues: valid for the whole load. (The
// texts of plain value elements in a whole input scanned in place are ended
// in the input itself, which lives as long; see ScanValueElement.)
//
// One scanner per load, on the loader's thread.

#include "engine/patchxml/PatchScanner.h"
#include "engine/patchxml/XmlValueStore.h"

#include <cstdint>

// Token codes of the dialect.
enum XmlToken : int32_t
{
    XML_END = 0,
    XML_VALUE = 258,
    XML_DECL_OPEN = 259,  // "<?"
    XML_DECL_CLOSE = 260, // "?>"
    XML_OPEN = 261,       // "<"
    XML_CLOSE = 262,      // ">"
    XML_END_OPEN = 263,   // "</"
    XML_EMPTY_CLOSE = 264, // "/>"
    XML_XML = 265,
    XML_Z2_BANK = 266,
    XML_Z2_PROGRAM = 267,
    XML_Z2_CONTAINER = 268,
    XML_Z2_GROUP = 269,
    XML_Z2_ZONE = 270,
    XML_Z2_INTMOD = 271,
    XML_Z2_EXTMOD = 272,
    XML_Z2_PRESET = 274,
    XML_Z2_EFFECT = 275,
    XML_PROGRAMS = 276,
    XML_SLOTS = 277,
    XML_LOOP = 278,
    XML_NAME = 279,
    XML_INDEX = 280,
    XML_TYPE = 281,
    XML_GROUP_IDX = 282,
    XML_VERSION = 283,
    XML_V = 284,
    XML_VALUE_ATTR = 285,
    XML_PLAY_POS_OFFSET = 286,
    XML_LOOP_OFFSET = 287,
    XML_PLAYBACK_MODE = 288,
    XML_START_CRITERIA = 289,
    XML_TARGETS = 290,
    XML_TARGET = 291,
    XML_SLICES = 292,
    XML_SLICE = 293,
    XML_COMPRESSOR = 294,
    XML_INVERTER = 295,
    XML_LIMITER = 296,
    XML_GAINER = 297,
    XML_SURROUND_PANNER = 298,
    XML_LOFI = 299,
    XML_SHAPER = 300,
    XML_STEREO = 301,
    XML_FILTER = 302,
    XML_DISTORTION = 303,
    XML_DELAY = 304,
    XML_CHORUS = 305,
    XML_SEND_LEVELS = 306,
    XML_VOV = 307,
    XML_FLANGER = 308,
    XML_PHASER = 309,
    XML_REVERB = 310,
    XML_POLYPHONY = 311,
    XML_VOICE_GROUP = 312,
    XML_GROUP_START = 313,
    XML_LFO = 314,
    XML_ENVELOPE = 315,
    XML_ARPEGG = 316,
    XML_ENV_FOLLOW = 317,
    XML_GLIDE = 318,
    XML_MOD_TABLE = 319,
    XML_GROUPS = 320,
    XML_ZONES = 321,
    XML_LOOPS = 322,
    XML_INT_MODULATORS = 323,
    XML_EXT_MODULATORS = 324,
    XML_STAT_MODULATORS = 325,
    XML_GROUP_INSERT_FX = 326,
    XML_PARAMETERS = 327,
    XML_SAMPLE = 329,
    XML_PROGRAM_INSERT_FX = 330,
    XML_PROGRAM_SEND_FX = 331,
    XML_FX_CHAIN = 332,
    XML_OUTPUT = 333,
    XML_OUTPUTS = 334,
    XML_OUTPUTS_NEXT_PLUGIN = 335,
    XML_SCRIPT = 336,
    XML_SCRIPTS = 337,
    XML_AUTOMATION = 338,
    XML_AUT_OBJ = 339,
    XML_LAST_TOKEN = XML_AUT_OBJ,
};

// The fixed text of a token code; null for codes without one.
const char* XmlTokenText(int32_t code);

class XmlScanner : public PatchScanner
{
public:
    XmlScanner();
    ~XmlScanner() override;

    // Scans the next token. For XML_VALUE, value receives the decoded text
    // (valid until ClearValues); otherwise it is left alone.
    int32_t NextToken(const char*& value);

    // What ScanValueElement found.
    enum class ValueElementScan
    {
        NONE,    // not a plain value element: nothing but layout taken
        SCANNED, // the element taken, its two values stored
        FAILED,  // the value store failed: scanning has stopped for good
    };
    // A value element in its plain form, <V name="..." value="..."/> with
    // single blanks as written there and values free of ampersands, line
    // feeds and zero bytes, read in one step when the whole element is
    // buffered. SCANNED stands for exactly the tokens NextToken would answer
    // for it (XML_OPEN, XML_V, XML_NAME, '=', XML_VALUE, XML_VALUE_ATTR, '=',
    // XML_VALUE, XML_EMPTY_CLOSE), with the same values stored in the same
    // order; in a whole input scanned in place (PatchScanner::TakeWholeInput)
    // the two texts are ended in the input instead, where their closing
    // quotes were, and stay there until the next Restart. Layout before the element is skipped as NextToken skips it; any
    // other text (another element, another spelling, a value with an entity,
    // an element reaching past the buffered input) answers NONE and leaves
    // the element to NextToken, so the choice never changes the outcome.
    // These elements make up most of a patch body.
    ValueElementScan ScanValueElement(const char*& name, const char*& value);

    // Also back to scanning between values.
    void Restart() override;

    // Frees every value text handed out so far.
    void ClearValues() { values.Clear(); }
    const XmlValueStore& GetValueStore() const { return values; }

private:
    // Scans the rest of a value after its opening quote.
    int32_t ScanValue(const char*& value);
    // Stops scanning for good after a store failure.
    int32_t Fail(const char* message);

    XmlValueStore values;
    bool failed = false;
};

// The grammar's token entry: the scanner's next token.
int32_t XmlLex(const char*& value, XmlScanner& scanner);
