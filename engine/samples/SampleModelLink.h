#pragma once

// What the instrument object model asks of samples (engine/model/
// SampleLink.h): the model sits below this module and reaches a Sample only
// through the table of functions installed here.
//
// Install once at module start, before any engine exists. The model's voice
// start then marks samples used through Sample::MarkUsed (audio thread, no
// allocation), and its memory count, volatile test and snap switches answer
// from the samples' own fields.

// Fills the model's sample link with this module's answers.
void InstallSampleModelLink() noexcept;
