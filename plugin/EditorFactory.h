#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvella
{
class CorvellaProcessor;

/** Makes the editor of a processor. The plug-in library knows no editor: the plug-in target (and any test that
    opens editors) links the editor library, which installs its own factory. */
using EditorFactory = juce::AudioProcessorEditor* (*)(CorvellaProcessor&);

/** Installs the factory every processor's createEditor uses from then on. Message thread. */
void setEditorFactory (EditorFactory factory) noexcept;

/** The installed factory's editor for the processor, or nullptr when none is installed. Message thread. */
juce::AudioProcessorEditor* createInstrumentEditor (CorvellaProcessor& processor);
} // namespace corvella
