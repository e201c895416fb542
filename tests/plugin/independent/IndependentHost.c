/*
 * A minimal VST 2 host written apart from the project, from the published
 * layout of the interface alone: it includes none of the project's headers.
 * It loads a plug-in by path, takes an instance from each entry point
 * ("VSTPluginMain", then "main"), checks the instance's identity and its
 * answers, plays 200 blocks with MIDI notes, round-trips the state chunk,
 * closes the instance and unloads the library.
 *
 *   quaverly-independent-host PLUGIN.so
 *
 * Prints every failed check and a closing "N passed, N failed" line; the
 * exit code is 0 only when every check passed.
 */

#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Named ahead of its definition because the function types below take a pointer to it and the
   record in turn holds those function types. */
typedef struct AEffect AEffect;
typedef intptr_t (*HostCallback)(AEffect*, int32_t, int32_t, intptr_t, void*, float);
typedef intptr_t (*DispatcherProc)(AEffect*, int32_t, int32_t, intptr_t, void*, float);
typedef void (*ProcessProc)(AEffect*, float**, float**, int32_t);

/* The effect record as the interface publishes it (192 bytes on 64-bit). */
struct AEffect
{
    /* On 64-bit, 4 bytes of padding follow this field to align the dispatcher pointer at offset 8.
       The order and width of the fields are the binary contract with the plug-in and must not
       change. */
    int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process;
    void (*setParameter)(AEffect*, int32_t, float);
    float (*getParameter)(AEffect*, int32_t);
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    /* Never called here, so a plain pointer is enough to keep the slot's size. */
    void* processDoubleReplacing;
    /* The fields up to here end at byte 136 on 64-bit, and these 56 bytes bring the record to 192. */
    char future[56];
};

/* One MIDI event in the interface's layout: six 4-byte integers, four data bytes and four single
   bytes, 32 bytes in all. Play reports this size in byteSize. */
typedef struct
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    int8_t detune;
    uint8_t noteOffVelocity;
    char reserved1;
    char reserved2;
} MidiEvent;

typedef struct
{
    int32_t numEvents;
    intptr_t reserved;
    /* Two slots are enough, as Play sends one note-on and one note-off per block. */
    void* events[2];
} EventList;

enum
{
    OPEN = 0, CLOSE = 1, SET_SAMPLE_RATE = 10, SET_BLOCK_SIZE = 11, MAINS_CHANGED = 12, GET_CHUNK = 23,
    SET_CHUNK = 24, PROCESS_EVENTS = 25, GET_PLUG_CATEGORY = 35, GET_EFFECT_NAME = 45, GET_VENDOR_STRING = 47,
    GET_PRODUCT_STRING = 48, GET_VENDOR_VERSION = 49, CAN_DO = 51
};

#define FRAMES 512

static int passed = 0;
static int failed = 0;

/* Counts and reports a result but never stops the run. A caller that cannot go on after a failure
   has to test the condition again itself. */
static void Check(int ok, const char* entry, const char* what)
{
    if (ok)
        ++passed;
    else
    {
        ++failed;
        printf("FAILED [%s] %s\n", entry, what);
    }
}

static intptr_t Host(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    (void)effect; (void)index; (void)value; (void)ptr; (void)opt;
    return opcode == 1 ? 2400 : 0; /* the host's interface version; nothing else */
}

/* The buffer is zeroed first, so an opcode the plug-in ignores leaves an empty string, which does
   not match the expected text. */
static int TextIs(AEffect* effect, int32_t opcode, const char* expected)
{
    char text[256];
    memset(text, 0, sizeof(text));
    effect->dispatcher(effect, opcode, 0, 0, text, 0.0f);
    return strcmp(text, expected) == 0;
}

static intptr_t CanDo(AEffect* effect, const char* word)
{
    /* The dispatcher takes a writable pointer, so the word is passed as a local copy instead of
       the string literal. */
    char text[64];
    snprintf(text, sizeof(text), "%s", word);
    return effect->dispatcher(effect, CAN_DO, 0, 0, text, 0.0f);
}

/* Plays one short note per block and gathers the result of all 200 blocks in a single check, so a
   bad sample counts as one failure and not thousands. */
static void Play(AEffect* effect, const char* entry)
{
    static float left[FRAMES], right[FRAMES];
    float* outputs[2] = {left, right};
    MidiEvent events[2];
    int finite = 1;
    int block, i;
    for (block = 0; block < 200; ++block)
    {
        EventList list;
        memset(events, 0, sizeof(events));
        memset(&list, 0, sizeof(list));
        for (i = 0; i < 2; ++i)
        {
            events[i].type = 1;
            events[i].byteSize = (int32_t)sizeof(MidiEvent);
            /* The note starts at frame 0 and ends at frame 300, inside the 512-frame block, so no
               note is meant to hang over into the next one. */
            events[i].deltaFrames = i == 0 ? 0 : 300;
            /* Status 0x90 is a note-on and 0x80 a note-off, both on the first MIDI channel. */
            events[i].midiData[0] = (char)(i == 0 ? 0x90 : 0x80);
            /* Both events use the same key, or the note would not end. The keys run from 48 to 71:
               block 23 plays 71 and block 24 starts again at 48. */
            events[i].midiData[1] = (char)(48 + block % 24);
            events[i].midiData[2] = (char)(i == 0 ? 100 : 0);
            list.events[i] = &events[i];
        }
        list.numEvents = 2;
        /* The events go in before the audio call, because they belong to the block that is
           processed next. */
        effect->dispatcher(effect, PROCESS_EVENTS, 0, 0, &list, 0.0f);
        for (i = 0; i < FRAMES; ++i)
            left[i] = right[i] = NAN; /* the block must replace every sample */
        /* The input pointer may be null because the effect declares no inputs, which RunEntry has
           checked. */
        effect->processReplacing(effect, NULL, outputs, FRAMES);
        for (i = 0; i < FRAMES; ++i)
            if (!isfinite(left[i]) || !isfinite(right[i]))
                finite = 0;
    }
    Check(finite, entry, "200 blocks replace the outputs with finite samples");
}

/* Saves the state, hands it back and saves it again, then compares the two saves byte by byte. */
static void Chunk(AEffect* effect, const char* entry)
{
    void* data = NULL;
    intptr_t size = effect->dispatcher(effect, GET_CHUNK, 0, 0, &data, 0.0f);
    Check(size > 0 && data != NULL, entry, "effGetChunk hands out a chunk");
    if (size <= 0 || data == NULL)
        return;
    /* The plug-in owns the buffer it handed out and may replace it on the next request, so the
       comparison needs a copy of its own. */
    unsigned char* copy = malloc((size_t)size);
    memcpy(copy, data, (size_t)size);
    /* The size travels in the value argument, and the plug-in answers with the number of bytes it
       took. */
    Check(effect->dispatcher(effect, SET_CHUNK, 0, size, copy, 0.0f) == size, entry,
          "effSetChunk takes the whole chunk");
    void* again = NULL;
    intptr_t againSize = effect->dispatcher(effect, GET_CHUNK, 0, 0, &again, 0.0f);
    /* Bytes 24 to 27 are the time the state was written; they move on with
       the clock, the rest must not. */
    int same = againSize == size && again != NULL;
    for (intptr_t i = 0; same && i < size; ++i)
        same = (i >= 24 && i < 28) || ((const unsigned char*)again)[i] == copy[i];
    Check(same, entry, "the state comes back unchanged");
    free(copy);
}

/* Runs the whole sequence for one entry point with its own load and unload of the library. The
   order matters: open, set rate and block size, switch on, play and save, switch off, close,
   unload. */
static void RunEntry(const char* path, const char* entry)
{
    /* RTLD_NOW resolves the symbols at load time, so a missing function shows up here and not in
       the middle of a block. */
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    Check(library != NULL, entry, "the library loads");
    if (library == NULL)
    {
        printf("  %s\n", dlerror());
        return;
    }
    AEffect* (*main_)(HostCallback) = (AEffect * (*)(HostCallback)) dlsym(library, entry);
    Check(main_ != NULL, entry, "the entry point exists");
    /* Without an entry point the effect is null too. Both checks fail, the tests on the instance
       are skipped, and the library is still unloaded below. */
    AEffect* effect = main_ != NULL ? main_(Host) : NULL;
    Check(effect != NULL, entry, "the entry point gives an effect");
    if (effect != NULL)
    {
        const unsigned char id[4] = {'u', 'Q', 'v', 'O'};
        Check(effect->magic == 0x56737450, entry, "magic 'VstP'");
        Check(effect->uniqueID == 0x4F765175 && memcmp(&effect->uniqueID, id, 4) == 0, entry, "unique id 'OvQu'");
        Check(effect->numInputs == 0 && effect->numOutputs == 2, entry, "0 inputs, 2 outputs");
        Check(effect->numPrograms == 1 && effect->numParams == 128, entry, "1 program, 128 parameters");
        /* The editor bit is masked out here because it is settled only by the open call; after it
           the flags are compared in full. */
        Check((effect->flags & ~1) == 0x130, entry, "synth, replacing, chunks; no VU or clip");
        effect->dispatcher(effect, OPEN, 0, 0, NULL, 0.0f);
        Check(effect->flags == 0x131, entry, "flags 0x131 with its editor once open");
        Check(TextIs(effect, GET_EFFECT_NAME, "Quaverly"), entry, "effect name");
        Check(TextIs(effect, GET_PRODUCT_STRING, "Quaverly"), entry, "product string");
        Check(TextIs(effect, GET_VENDOR_STRING, "Orvale Sound Systems"), entry, "vendor string");
        Check(effect->dispatcher(effect, GET_VENDOR_VERSION, 0, 0, NULL, 0.0f) == 65536, entry, "vendor version");
        Check(CanDo(effect, "receiveVstMidiEvent") == 1, entry, "can receive MIDI");
        Check(CanDo(effect, "sendVstTimeInfo") == -1, entry, "sends no time info");
        Check(CanDo(effect, "bogus") == 0, entry, "unknown word");
        Check(effect->dispatcher(effect, GET_PLUG_CATEGORY, 0, 0, NULL, 0.0f) == 2, entry, "a synthesizer");
        /* The sample rate goes in the float argument and the block size in the integer value. Both
           are set before the switch-on, so the plug-in knows them when it starts. */
        effect->dispatcher(effect, SET_SAMPLE_RATE, 0, 0, NULL, 44100.0f);
        effect->dispatcher(effect, SET_BLOCK_SIZE, 0, FRAMES, NULL, 0.0f);
        effect->dispatcher(effect, MAINS_CHANGED, 0, 1, NULL, 0.0f);
        Play(effect, entry);
        Chunk(effect, entry);
        effect->dispatcher(effect, MAINS_CHANGED, 0, 0, NULL, 0.0f);
        /* The effect must not be touched after this call, since closing ends the instance. */
        Check(effect->dispatcher(effect, CLOSE, 0, 0, NULL, 0.0f) == 1, entry, "effClose answers 1");
    }
    Check(dlclose(library) == 0, entry, "the library unloads");
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: %s PLUGIN.so\n", argv[0]);
        /* Wrong usage has its own exit code, 2, so a calling script can tell it from failed
           checks, which give 1. */
        return 2;
    }
    RunEntry(argv[1], "VSTPluginMain");
    RunEntry(argv[1], "main");
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
