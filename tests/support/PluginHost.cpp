#include "tests/support/PluginHost.h"

namespace corvella::test
{
juce::File builtVst3Bundle()
{
    return juce::File (CORVELLA_BUILT_VST3);
}

HostedPlugin loadBuiltVst3 (double sampleRate, int blockSize)
{
    HostedPlugin hosted;
    const auto bundle = builtVst3Bundle();
    if (!bundle.exists())
    {
        hosted.error = "no module at " + bundle.getFullPathName();
        return hosted;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        hosted.error = "the module lists no plug-in class";
        return hosted;
    }

    hosted.description = *types.getFirst();
    hosted.instance = format.createInstanceFromDescription (hosted.description, sampleRate, blockSize, hosted.error);
    if (hosted.instance == nullptr && hosted.error.isEmpty())
        hosted.error = "the module did not create an instance";
    return hosted;
}
} // namespace corvella::test
