#include "plugin/CorvellaProcessor.h"
#include "ui/EditorInstall.h"

// The plug-in wrappers' factory: every host instance starts with the default presets folder and opens the
// instrument's own editor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    corvella::installEditorFactory();
    return new corvella::CorvellaProcessor (juce::String());
}
