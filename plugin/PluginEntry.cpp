#include "plugin/CorvellaProcessor.h"

// The plug-in wrappers' factory: every host instance starts with the default presets folder.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new corvella::CorvellaProcessor (juce::String());
}
