#pragma once

#include "seq/src/SeqObject.h"

// Object types with a class of their own but no behaviour beyond their input
// handler: the automation object (type 13, stores what arrives), the MIDI
// modifier (17) and the MIDI mapper (18, both pass events through).
class SeqAutomation : public SeqObject
{
};

class SeqMidiModifier : public SeqObject
{
};

class SeqMidiMapper : public SeqObject
{
};
