#pragma once

// The scanner of the older text patch format (and of the drum-kit text
// format, written in the same markup).
//
// Design note. The format is XML-like, but its vocabulary is closed: every
// element and attribute name is a keyword of its own, and every value is a
// quoted string. The scanner knows no identifiers and no numbers: outside
// strings it returns the markup tokens, the keywords and single characters,
// and the grammar (LegacyPatchGrammar.h) accepts only "=" among the
// characters, so a word outside the vocabulary fails in the grammar.
//
// Rules outside strings, longest match first, exact and case-sensitive,
// with no check of the character after a keyword ("LoopOffset" is one
// keyword; "Loopx" is "Loop" and then 'x'; "versions" is "version" and 's'):
// a double quote starts a string; the markup texts and keywords return their
// codes; a line feed raises the line number and calls OnNewLine; blanks, tabs
// and carriage returns are skipped; any other byte is returned as its own
// code read as a signed byte, so a NUL byte gives 0 (the end for the
// grammar) and bytes of 0x80 and above give negative codes, which the
// grammar takes for the end as well.
//
// Inside a string: a double quote ends it (LEGACY_STRING with the collected
// text); "&quot;", "&apos;", "&amp;" and "&lt;" become their character, "&#"
// with exactly three decimal digits and ";" becomes the number's low 8 bits
// ("&#300;" is byte 44); a line feed goes to the echo (WriteOutput) and is
// neither stored nor counted; every other byte is stored as it is, a NUL
// included (it cuts the text short when read as a C text), and an ampersand
// that begins none of the escapes stands for itself ("&gt;" and "&#6;" stay
// as written). The text lives in the string buffer, which starts at 512
// bytes and doubles when full; it stays valid only until the next string is
// scanned, so the grammar's actions copy it at once. The input ending inside
// a string drops the partial text and ends the scan.
//
// Input arrives through LexerInput in blocks of at most 32768 bytes. A fatal
// condition (the input operation failing, answering more than it was asked
// for, the string buffer unable to grow) goes to ReportScannerError with the
// messages below and ends the scan: Scan answers 0 from then on until
// Restart. At the end of the input Scan answers 0, and again on every later
// call.
//
// LegacyPatchLoader derives from it, supplies the input and receives the
// line and error notifications. One scanner per parse, on the loader's
// thread.

#include "engine/patchxml/PatchScanner.h"

#include <cstdint>
#include <memory>

// Token codes shared with the grammar: 0 the end of the input, a character's
// code (a signed byte) for a single character, and these.
enum LegacyToken : int32_t
{
    LEGACY_END = 0,
    LEGACY_STRING = 258,
    LEGACY_DECL_OPEN = 259,   // "<?"
    LEGACY_DECL_CLOSE = 260,  // "?>"
    LEGACY_OPEN = 261,        // "<"
    LEGACY_CLOSE = 262,       // ">"
    LEGACY_END_OPEN = 263,    // "</"
    LEGACY_EMPTY_CLOSE = 264, // "/>"
    LEGACY_FIRST_KEYWORD = 265,
    LEGACY_LAST_KEYWORD = 381,
};

// The keywords in code order: LEGACY_KEYWORDS[i] has the code
// LEGACY_FIRST_KEYWORD + i. The names from "volume" on belong to the drum-kit
// format.
inline constexpr const char* LEGACY_KEYWORDS[] = {
    "xml", "Orvl_Bank", "Orvl_Program", "Orvl_Group", "Orvl_Zone", "Orvl_IntMod", "Orvl_ExtMod",
    "Orvl_StatMod", "Orvl_Preset", "Loop", "name", "index", "type", "groupIdx", "version", "V",
    "value", "PlayPosOffset", "LoopOffset", "Filter", "Grain", "StartCriteria", "FXCompressor",
    "FXInverter", "FXLoFi", "FXShaper", "FXStereo", "FXFilter", "FXDistortion", "FXDelay",
    "FXChorus", "FXFlanger", "FXPhaser", "FXReverb", "Polyphony", "VoiceGroup", "GroupStart", "LFO",
    "Envelope", "Arpegg", "EnvFollow", "Glide", "XSync", "ModTable", "Groups", "Zones", "Loops",
    "IntModulators", "ExtModulators", "StatModulators", "Parameters", "SendLevels", "Sample",
    "Automation", "AutObj", "ThumpaPatch", "volume", "SampleSlot", "label", "pan", "output",
    "muteGroup", "midiChannel", "rootKey", "status", "lowKey", "highKey", "vattack", "vhold",
    "vdecay", "vsustain", "vrelease", "pdecay1", "pdecay2", "pbreak", "pamount", "pitch", "fxstart",
    "fxlength", "fxcount", "sstart", "fxstartUnit", "fxlengthUnit", "sstartUnit", "tuningUnit",
    "masterAmount", "modPresetName", "modSrc0", "modDest0", "modAmt0", "modSrc1", "modDest1",
    "modAmt1", "modSrc2", "modDest2", "modAmt2", "modSrc3", "modDest3", "modAmt3", "modSrc4",
    "modDest4", "modAmt4", "modSrc5", "modDest5", "modAmt5", "modSrc6", "modDest6", "modAmt6",
    "modSrc7", "modDest7", "modAmt7", "waveshaper", "bitreduction", "file", "lowVelo", "highVelo",
    "layerVolume",
};
static_assert(sizeof(LEGACY_KEYWORDS) / sizeof(LEGACY_KEYWORDS[0]) ==
              LEGACY_LAST_KEYWORD - LEGACY_FIRST_KEYWORD + 1);

// The fixed text of a markup or keyword code; null for other codes.
const char* LegacyTokenText(int32_t code);

class LegacyPatchScanner : public PatchScanner
{
public:
    static constexpr uint32_t INITIAL_STRING_CAPACITY = 512;

    // The fatal messages.
    static constexpr const char* INPUT_FAILED = "input in flex scanner failed";
    static constexpr const char* INPUT_OVERFLOW = "fatal error - scanner input buffer overflow";
    static constexpr const char* OUT_OF_MEMORY = "out of dynamic memory in yy_create_buffer()";

    LegacyPatchScanner();
    ~LegacyPatchScanner() override;

    // The next token; for LEGACY_STRING, value receives the collected text
    // (valid until the next string is scanned), otherwise it is left alone.
    int32_t Scan(const char*& value);

    // Back to scanning outside strings on the first line, with no failure.
    void Restart() override;

    // Up to maxCount bytes of input into buffer: the count, 0 at the end of
    // the input, negative when reading failed (a fatal condition). By default
    // reads the input stream given to SwitchStreams.
    virtual int32_t LexerInput(char* buffer, int32_t maxCount);

    // Room of the string buffer in bytes (its terminator included).
    uint32_t GetStringCapacity() const { return stringCapacity; }
    // Whether a fatal condition ended the scan.
    bool HasFailed() const { return failed; }

protected:
    // The frame's input: LexerInput, with its failures made fatal.
    uint32_t ReadInput(uint8_t* bytes, uint32_t maxCount) final;

private:
    // The rest of a string after its opening quote.
    int32_t ScanString(const char*& value);
    // Adds bytes to the string, doubling the buffer until they and the
    // terminator fit; false when it cannot grow.
    bool AddToString(const uint8_t* bytes, uint32_t count);
    int32_t Fail(const char* message);

    std::unique_ptr<char[]> string;
    uint32_t stringCapacity = 0;
    uint32_t stringLength = 0;
    bool failed = false;
};
