/*
 * Supplies what the preset tests stand on: an audio processor that hands saving and restoring to
 * the real instrument state, a temporary folder that cleans up after itself, and builders for
 * state documents. A document starts as text from defaultStateText, may be edited by withParam,
 * and then goes either through hostStateData for the host route or through envelopeText and
 * writeText for the preset file route. The edits are plain text searches, so they depend on the
 * exact PARAM layout written here.
 */
#include "tests/presets/PresetsTestSupport.h"

namespace corvella::test
{
PresetTestInstrument::PresetTestInstrument (const juce::File& presetsFolder, const params::Table& table)
    : juce::AudioProcessor (BusesProperties().withOutput ("Stereo", juce::AudioChannelSet::stereo(), true))
    , state (*this, presetsFolder.getFullPathName(), table, [this] { resetRequested = true; })
    , parameters (state.getParameterTree())
    , presets (&state.getPresets())
{
    // Registered once the state is fully built, so changes announced during construction are not
    // counted in hostNotifications.
    addListener (&listener);
}

PresetTestInstrument::~PresetTestInstrument()
{
    // The listener is a member and dies before the AudioProcessor base, which would otherwise keep
    // a pointer to it.
    removeListener (&listener);
}

void PresetTestInstrument::set (const juce::String& id, float value)
{
    presets->parameterAccess().set (id, value);
}

float PresetTestInstrument::get (const juce::String& id) const
{
    return parameters.getRawParameterValue (id)->load();
}

void PresetTestInstrument::getStateInformation (juce::MemoryBlock& destData)
{
    state.save (destData);
}

void PresetTestInstrument::setStateInformation (const void* data, int sizeInBytes)
{
    state.restore (data, sizeInBytes);
}

// A random name: tests run as parallel processes, and two of them must never share a folder.
TempFolder::TempFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("corvella-presets-test-" +
                                                juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()),
                                            "", false))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    // A test may leave read-only entries behind, which can block deletion on some platforms, so
    // the flag is cleared recursively first.
    folder.setReadOnly (false, true);
    folder.deleteRecursively();
}

juce::StringArray parameterIds (const juce::AudioProcessorValueTreeState& tree)
{
    juce::StringArray ids;
    for (auto* p : tree.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ids.add (ranged->getParameterID());
    return ids;
}

void writeBytes (const juce::File& file, const void* data, size_t size)
{
    file.deleteFile();
    file.replaceWithData (data, size);
}

void writeText (const juce::File& file, const juce::String& text)
{
    writeBytes (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String defaultStateText (const juce::AudioProcessorValueTreeState& tree, int schema)
{
    juce::String text;
    text << "<KalvoCorvellaState schema=\"" << schema << "\" fxPage=\"0\" performancePage=\"0\">\n";
    for (auto* p : tree.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            text << "  <PARAM id=\"" << ranged->getParameterID() << "\" value=\""
                 << juce::String (ranged->convertFrom0to1 (ranged->getDefaultValue())) << "\"/>\n";
    text << "</KalvoCorvellaState>\n";
    return text;
}

juce::String withParam (const juce::String& document, const juce::String& id, const juce::String& line)
{
    // The closing quote is part of the search, so an ID that is merely the start of a longer one
    // does not match. The ID must be present.
    const auto start = document.indexOf ("<PARAM id=\"" + id + "\"");
    jassert (start >= 0);
    // The 2 steps over "/>" itself; the indentation and line break around the element stay.
    const auto end = document.indexOf (start, "/>") + 2;
    return document.substring (0, start) + line + document.substring (end);
}

juce::MemoryBlock hostStateData (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // writeInt is little-endian, so this value lands as the bytes 56 43 32 21, which read "VC2!".
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (xmlText.getNumBytesAsUTF8()));
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    // The terminating zero is not counted in the length written above.
    out.writeByte (0);
    return block;
}

juce::String envelopeText (const juce::String& name, const juce::String& stateText)
{
    // The name goes in unescaped, so it must not contain quotes, ampersands or angle brackets.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KalvoCorvellaStatePreset format=\"1\" name=\"" + name +
           "\">\n" + stateText + "</KalvoCorvellaStatePreset>\n";
}
} // namespace corvella::test
