#pragma once

// The sample analysis behind the grain playback modes: the mark lists a
// sample carries (MarkList.h) and that its side file keeps.
//
// Spectral marks (tone machine, time machine): the sample cut at its pitch
// periods. Short-time spectra give each stretch of the sample its
// autocorrelation (the inverse transform of the power spectrum); a clear
// peak within 50 Hz to 1.2 kHz is the stretch's period. Marks follow each
// other at that period, each aligned with the waveform of the one before by
// a short cross-correlation, so grains cut at marks start in the same phase.
// Stretches without a period (noise, silence) are cut every 5 ms. The list
// ends with a mark at the sample's end; each value is the root mean square
// of the segment that starts at the mark (the last 0.0).
//
// Transient marks (time machine 2): the sample cut into segments of about
// 25 ms between its onsets. The onset measure is the spectral flux of
// log-power spectra: the mean rise per bin, in nepers of power, from a frame
// to the frame half a window before it, less its running median. Peaks of
// the measure are onsets, placed on the sample's first clear rise of level
// there; an onset's strength is 1 - exp(-rise / 2.5), so a broadband rise
// of about 20 dB (a clear attack) reaches 0.7, a click out of silence
// nearly 1, a 6 dB step about 0.3. Regular marks and the first frame
// (nothing before it to measure against) have strength 0; onsets within
// the last half window are not measured. The list ends with a mark at the
// sample's end.
//
// Both use FFTW (single precision); plans are made and freed under one lock
// (FFTW's planner is not reentrant), transforms run without it.
// Control threads only (sample loading); allocates.

#include "engine/samples/MarkList.h"

#include <cstdint>

class Sample;

struct SampleAnalysisOptions
{
    // Frames per regular segment of the transient list; 0: about 25 ms.
    int32_t segmentFrames = 0;
};

// The lists of `frames` mono frames at `rate` Hz (a rate of 0 or less
// counts as 44100).
MarkList ComputeSpectralMarks(const float* mono, int32_t frames, double rate);
MarkList ComputeTransientMarks(const float* mono, int32_t frames, double rate,
                               const SampleAnalysisOptions& options = {});

// Runs both analyses over the sample's held frames (the mean of its
// channels) and stores the lists in spectralMarks and transientMarks; a
// sample without data keeps empty lists. The function SetSampleAnalysis
// installs.
void AnalyseSample(Sample& sample);

// Installs AnalyseSample as the samples' analysis (SetSampleAnalysis). Module
// start.
void InstallSampleAnalysis() noexcept;

// Gives a sample the marks its group's playback mode reads when it lacks
// them (tone and time machine: spectral; time machine 2: transient): runs
// the installed analysis and writes the side file beside a plain sample
// file. True when the sample has the marks afterwards, and for modes that
// need none. Control thread, while no voice plays the sample.
bool PrepareSampleMarks(Sample& sample, int32_t playbackMode);
