/*
 * Opens the VST3 bundle at the path that CORVELLA_BUILT_VST3 supplies at compile time.
 * loadBuiltVst3 scans first and creates an instance from the description found, so a failed scan
 * ends there with its reason in error and no instance.
 */
#include "tests/support/PluginHost.h"

namespace corvella::test
{
juce::File builtVst3Bundle()
{
    return juce::File (CORVELLA_BUILT_VST3);
}

std::optional<juce::PluginDescription> scanBuiltVst3 (juce::String& error)
{
    const auto bundle = builtVst3Bundle();
    if (!bundle.exists())
    {
        error = "no module at " + bundle.getFullPathName();
        return std::nullopt;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "the module lists no plug-in class";
        return std::nullopt;
    }
    // Returned by value because types deletes its descriptions when this function ends.
    return *types.getFirst();
}

HostedPlugin loadBuiltVst3 (double sampleRate, int blockSize)
{
    HostedPlugin hosted;
    const auto description = scanBuiltVst3 (hosted.error);
    if (!description.has_value())
        return hosted;

    hosted.description = *description;
    juce::VST3PluginFormat format;
    hosted.instance = format.createInstanceFromDescription (hosted.description, sampleRate, blockSize, hosted.error);
    // Fills in a reason only when the format left none, so a null instance comes with a non-empty
    // error.
    if (hosted.instance == nullptr && hosted.error.isEmpty())
        hosted.error = "the module did not create an instance";
    return hosted;
}
} // namespace corvella::test
