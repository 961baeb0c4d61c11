#pragma once

#include "tools/samplegen/StringModel.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace corvella::samplegen
{

/** Runs fn (0 ... count-1) on `jobs` threads, each index once. */
void parallelFor (int count, int jobs, const std::function<void (int)>& fn);

/** A sound-font recording played dry at a root note and layer velocity, from its pluck on (where
    the instrument's loader puts the start), with where its loop begins. */
struct Reference
{
    int note = 0;
    int layer = 1;
    double loopStartSeconds = 0.0;
    std::vector<float> sound;
};

/** The recordings of a guitar's preset at each root within the guitar's range, all three layers. */
std::vector<Reference> renderReferences (int guitar, const juce::File& soundFont, int jobs);

/** The string that plays a recorded note in the comparison: the highest one that has it. */
int referenceString (int guitar, int note);

/** What the calibration fitted, for the builder's summary. */
struct CalibrationSummary
{
    std::vector<juce::String> lines;
};

/** Calibrates a guitar's model on its recordings: each string's losses from the partials' decay,
    the body from the spectrum between the partials, and per layer the spectral correction that
    brings the modelled notes' first half second onto the recordings'. */
GuitarModel calibrate (int guitar, const std::vector<Reference>& references, int jobs,
                       CalibrationSummary* summary = nullptr);

/** One note of the set: guitar string, MIDI note and layer 1 ... 3. */
struct NoteKey
{
    int string = 0, note = 0, layer = 1;
};

/** The excitation tilt (dB per octave, for renderString) of each note so that, layer by layer
    along each string, the first half second's spectral centroid follows a smooth curve through
    the notes' own (held close to the untilted centroid at the recorded notes, which the
    calibration matched to the recordings). Each note is rendered briefly a few times. */
std::vector<double> brightnessTilts (const GuitarModel& model, const std::vector<NoteKey>& notes,
                                     const std::vector<int>& recordedNotes, int jobs);

} // namespace corvella::samplegen
