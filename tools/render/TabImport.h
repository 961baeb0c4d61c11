#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace corvella::render
{

/** A tab file read into a string-channel MIDI file by the corvella-tabimport program. */
struct ImportedTab
{
    juce::MemoryBlock midi; // the Standard MIDI File: channel 1 the low E string ... 6 the high E
    juce::var info;         // what the importer read: track, tuning, capo, strings left out, warnings
    juce::StringArray warnings;
};

/** True for the file names the importer reads: .gp3 .gp4 .gp5 .gpx .gp .musicxml .xml .mxl. */
bool isTabFile (const juce::File& file);

/** The importer program: beside this executable, then the one built with it. */
juce::File findTabImporter();

/** Runs the importer on a tab (track 0: its first with tablature) in a child process with an argument
    vector, its output in a temporary folder that is removed afterwards. Fails with the importer's own
    message; a stop request or a run past the time limit ends the child. */
juce::Result importTab (const juce::File& importer, const juce::File& tab, int track, const std::atomic<bool>& stop,
                        ImportedTab& out);

} // namespace corvella::render
