/*
 * Loads the built VST3 module as a host would and checks what comes out: description, buses,
 * parameters, silence, saved state and programs. The fixture opens one instance for the suite, so
 * parameter edits made by one test are still there in the next, and a test has to set up the
 * values it depends on. Parameter checks compare the hosted list with the expected table by index.
 * State checks unwrap the host's saved block to reach the instrument's own document inside it. The
 * last test leaves the fixture aside, opens the binary itself and calls the module's entry points
 * by hand.
 */
#include "plugin/CorvellaProcessor.h"
#include "presets/FactorySounds.h"
#include "tests/plugin/ExpectedParameters.h"
#include "tests/support/PluginHost.h"

// The VST3 interface headers are third-party code: compiled without our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/base/ipluginbase.h>
#pragma GCC diagnostic pop

#include <gtest/gtest.h>

#include <map>

namespace corvella::test
{
namespace
{
/** The ID the module gives a parameter in its VST3 interface (JUCE's hash of the string ID, top bit clear). */
juce::String vst3IdOf (const char* id)
{
    // The result is decimal text, the form in which the hosted parameter returns its ID. Clearing
    // the top bit keeps the number within 31 bits: a hash of -1 would become 2147483647.
    return juce::String (static_cast<uint32_t> (juce::String (id).hashCode()) & 0x7fffffffu);
}

/** The position of a parameter in the instrument's list, by its ID. */
int indexOf (const char* id)
{
    // Table order equals host order, so the result also indexes the hosted parameter list: "capo",
    // the last row, gives 88.
    for (size_t i = 0; i < expectedParameters.size(); ++i)
        if (juce::String (expectedParameters[i].id) == id)
            return static_cast<int> (i);
    // Callers use the result as an index straight away, so pass only IDs that are in the table.
    return -1;
}

/** The instrument's own document: a processor's state, or for the hosted module the component state inside what
    the host keeps. */
juce::MemoryBlock instrumentDocument (juce::AudioProcessor& processor, bool wrapped)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    if (!wrapped)
        return saved;
    // The host's block is XML in JUCE's binary form, with the component state as base64 text in a
    // child element. It takes both decoding steps to arrive at the bytes the instrument wrote.
    juce::MemoryBlock component;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize())))
        if (auto* child = xml->getChildByName ("IComponent"))
            if (component.fromBase64Encoding (child->getAllSubText()))
                return component;
    // Unreadable XML, a missing child and bad base64 all end here as an empty block, so callers
    // should check the size before relying on it.
    return {};
}

/** One loaded instance shared by the tests of this file, so the module is opened once. */
class PluginHosted : public testing::Test
{
protected:
    // Runs once before the first test of the suite. A failed load is not reported here but by the
    // check in SetUp.
    static void SetUpTestSuite() { hosted = new corvella::test::HostedPlugin (loadBuiltVst3 (48000.0, 512)); }
    static void TearDownTestSuite()
    {
        delete hosted;
        hosted = nullptr;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test reaches plugin()
    // without an instance.
    void SetUp() override { ASSERT_NE (hosted->instance, nullptr) << hosted->error; }

    juce::AudioPluginInstance& plugin() { return *hosted->instance; }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite. Static
    // because GoogleTest builds a new fixture object for each test.
    static corvella::test::HostedPlugin* hosted;
};

corvella::test::HostedPlugin* PluginHosted::hosted = nullptr;
} // namespace

TEST_F (PluginHosted, ModuleDescribesAnInstrument)
{
    const auto& d = hosted->description;
    EXPECT_EQ (d.name, juce::String ("Kalvo Corvella"));
    EXPECT_EQ (d.descriptiveName, juce::String ("Kalvo Corvella"));
    EXPECT_EQ (d.manufacturerName, juce::String ("Kalvo Audio"));
    // The version is also spelled out in the factory test at the end, so a release has to change
    // both.
    EXPECT_EQ (d.version, juce::String ("5.2.0"));
    EXPECT_EQ (d.category, juce::String ("Instrument|Sampler"));
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, juce::String ("VST3"));
    EXPECT_TRUE (builtVst3Bundle().getFileName() == "Kalvo Corvella.vst3");
}

TEST_F (PluginHosted, BusesAndMidi)
{
    EXPECT_EQ (plugin().getName(), juce::String ("Kalvo Corvella"));
    EXPECT_EQ (plugin().getBusCount (true), 0);
    // Fatal, because the next lines dereference bus 0.
    ASSERT_EQ (plugin().getBusCount (false), 1);
    EXPECT_EQ (plugin().getBus (false, 0)->getName(), juce::String ("Stereo"));
    EXPECT_EQ (plugin().getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin().getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin().getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (plugin().acceptsMidi());
    EXPECT_FALSE (plugin().producesMidi());
    EXPECT_TRUE (plugin().hasEditor());

    // A copy: the mono layout is only asked about, never applied, so the shared instance stays
    // stereo.
    auto layout = plugin().getBusesLayout();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (plugin().checkBusesLayoutSupported (layout));
}

TEST_F (PluginHosted, PublishesTheParametersInOrder)
{
    const auto& parameters = plugin().getParameters();
    // After ours the VST3 wrapper lists its bypass switch and the hidden, non-automatable parameters through
    // which VST3 hosts deliver MIDI controllers ("MIDI CC channel|controller"); nothing else.
    ASSERT_GE (parameters.size(), static_cast<int> (expectedParameters.size()));
    // Starts right after the table's last row, at index 89. Each extra must be the bypass, the
    // program list or a MIDI controller, so an instrument parameter added without a table row
    // fails here.
    for (int i = static_cast<int> (expectedParameters.size()); i < parameters.size(); ++i)
    {
        auto* extra = parameters[i];
        if (extra == plugin().getBypassParameter())
            continue;
        if (extra->getName (64) == "Program") // the wrapper's program change: the factory sounds
        {
            EXPECT_EQ (extra->getNumSteps(), numFactorySounds) << i;
            continue;
        }
        EXPECT_TRUE (extra->getName (64).startsWith ("MIDI CC ")) << i << " " << extra->getName (64);
        EXPECT_FALSE (extra->isAutomatable()) << i;
    }

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        // Counts from 1, so a failure in the first row reads "1 mode".
        SCOPED_TRACE (juce::String (static_cast<int> (i) + 1) + " " + expected.id);
        auto* parameter = parameters[static_cast<int> (i)];
        // The parameter ID is only available through this hosted subclass. The fatal check below
        // stops the test before a null pointer is used.
        auto* hostedParameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        ASSERT_NE (hostedParameter, nullptr);

        EXPECT_EQ (hostedParameter->getParameterID(), vst3IdOf (expected.id));
        EXPECT_EQ (parameter->getName (128), juce::String (expected.name));
        // The label is expected to be empty, so no unit reaches the host that way.
        EXPECT_EQ (parameter->getLabel(), juce::String());
        EXPECT_TRUE (parameter->isAutomatable());

        const auto span = expected.maximum - expected.minimum;
        switch (expected.kind)
        {
            // The default is left to the skew test below, since a plain proportion would be wrong
            // for skewed rows.
            case Kind::Float: EXPECT_FALSE (parameter->isDiscrete()); break;
            case Kind::Int:
                EXPECT_NEAR (parameter->getDefaultValue(), (expected.defaultValue - expected.minimum) / span, 1.0e-6);
                break;
            case Kind::Choice:
            case Kind::Switch:
                EXPECT_EQ (parameter->getNumSteps(), expected.numChoices);
                EXPECT_NEAR (parameter->getDefaultValue(), expected.defaultValue / span, 1.0e-6);
                break;
        }

        // The host's text at both ends of the range shows the parameter's own units.
        if (expected.kind == Kind::Int || expected.kind == Kind::Float)
        {
            // The tolerance also demands enough decimals: "modRate" starts at 0.05, and text
            // rounded to "0.1" would be off by 0.05 and fail.
            EXPECT_NEAR (parameter->getText (0.0f, 32).getFloatValue(), expected.minimum, 0.01f);
            EXPECT_NEAR (parameter->getText (1.0f, 32).getFloatValue(), expected.maximum, 0.01f);
        }
    }
}

TEST_F (PluginHosted, FloatDefaultsSitWhereTheirSkewPutsThem)
{
    const auto& parameters = plugin().getParameters();
    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        if (expected.kind != Kind::Float)
            continue;
        // The interval of 0 means no snapping, so the expected position comes from the range and
        // skew alone. For "release", (180 - 20) / 1580 is 0.101, and its square root gives about
        // 0.318.
        const juce::NormalisableRange<float> range (expected.minimum, expected.maximum, 0.0f, expected.skew);
        EXPECT_NEAR (parameters[static_cast<int> (i)]->getDefaultValue(), range.convertTo0to1 (expected.defaultValue),
                     1.0e-5)
            << expected.id;
    }
}

TEST_F (PluginHosted, OddBlockSizesRenderSilenceWithoutSamplesPlaying)
{
    // Prepared for the largest size used below, as a block must not exceed the announced maximum;
    // the fixture loaded the instance with 512.
    plugin().prepareToPlay (48000.0, 4096);
    for (int size : {1, 17, 4096})
    {
        SCOPED_TRACE (size);
        juce::AudioBuffer<float> buffer (2, size);
        buffer.clear();
        juce::MidiBuffer midi;
        // The buffer is not cleared between rounds: each block receives the previous output,
        // already checked to be silent. Repeating shows that nothing builds up from one block to
        // the next.
        for (int round = 0; round < 3; ++round)
        {
            plugin().processBlock (buffer, midi);
            EXPECT_EQ (buffer.getMagnitude (0, 0, size), 0.0f);
            EXPECT_EQ (buffer.getMagnitude (1, 0, size), 0.0f);
        }
    }
    // Leaves the shared instance unprepared, which suits the suite's other tests because none of
    // them renders audio.
    plugin().releaseResources();
}

TEST_F (PluginHosted, StateRoundTripsThroughTheHost)
{
    auto& parameters = plugin().getParameters();

    // Values are on the host's 0 to 1 scale and each differs from its default, so the reset below
    // really moves them. For "capo", 0.5 of 0 to 12 is exactly fret 6, so whole-number snapping
    // cannot shift it.
    const std::pair<const char*, float> edits[]{{"mode", 1.0f}, {"capo", 0.5f}, {"legato", 0.0f}, {"room", 0.8f}};
    for (const auto& [id, value] : edits)
        parameters[indexOf (id)]->setValueNotifyingHost (value);

    juce::MemoryBlock saved;
    plugin().getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);

    // Back to defaults first, so the edited values can only return through the restored state.
    for (const auto& [id, value] : edits)
        parameters[indexOf (id)]->setValueNotifyingHost (parameters[indexOf (id)]->getDefaultValue());
    plugin().setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    for (const auto& [id, value] : edits)
        EXPECT_NEAR (parameters[indexOf (id)]->getValue(), value, 1.0e-4) << id;

    // The component state the host keeps for the project is the instrument's own document.
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (hostXml, nullptr);
    auto* component = hostXml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock componentState;
    ASSERT_TRUE (componentState.fromBase64Encoding (component->getAllSubText()));
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (componentState.getData(), static_cast<int> (componentState.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KalvoCorvellaState"));
    // Pins the document's schema number; raising it in the instrument means updating this line.
    EXPECT_EQ (xml->getIntAttribute ("schema"), 4);
}

TEST_F (PluginHosted, ProgramsAreTheFactorySoundsAsTheEditorAppliesThem)
{
    // The instrument's own document as its parameter values by ID.
    const auto valuesOf = [] (juce::AudioProcessor& processor, bool wrapped)
    {
        const auto document = instrumentDocument (processor, wrapped);
        const auto xml =
            juce::AudioProcessor::getXmlFromBinary (document.getData(), static_cast<int> (document.getSize()));
        std::map<juce::String, double> values;
        if (xml != nullptr)
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
        // The chosen sound is an attribute of the root, not a PARAM element, so it is added by
        // hand. A missing attribute gives -1 and an unreadable document -2; neither matches a
        // program number.
        values["soundPreset"] = xml != nullptr ? xml->getIntAttribute ("soundPreset", -1) : -2;
        return values;
    };

    // A sound leaves the capo, the tunings and the MIDI and chord settings as they are: away from their defaults
    // here, so the programs show they keep them.
    const std::pair<const char*, double> kept[]{{"capo", 3.0}, {"legato", 0.0}, {"tempo", 150.0}};
    for (const auto& [id, value] : kept)
    {
        // The plain proportion below works because these three rows have a skew of 1: "capo"
        // becomes 3 / 12 = 0.25 and "tempo" (150 - 40) / 200 = 0.55. A skewed parameter added to
        // the list would need its range's conversion.
        const auto& row = expectedParameters[static_cast<size_t> (indexOf (id))];
        plugin().getParameters()[indexOf (id)]->setValueNotifyingHost (
            static_cast<float> ((value - row.minimum) / (row.maximum - row.minimum)));
    }

    const auto names = factorySoundNames();
    ASSERT_EQ (plugin().getNumPrograms(), names.size());
    // Built directly, without the VST3 layer, so its state is already the bare document and is
    // read with wrapped set to false.
    CorvellaProcessor editorChoice;
    // Counts down from the last sound to 0; with three names, n is 2, 1, 0.
    for (int n = names.size(); n-- > 0;)
    {
        SCOPED_TRACE (names[n]);
        EXPECT_EQ (plugin().getProgramName (n), names[n]);
        // Edits first, so the program has something to undo; then the editor's instance takes the hosted one's
        // whole state, so both start from the same place whatever the shared instance went through before.
        for (int i : {0, 5, 40, 80})
            plugin().getParameters()[i]->setValueNotifyingHost (0.3f);
        // Taken after the edits to "mode", "voicing", "driveGain" and "tuneD", so both instances
        // carry them before the sound is applied.
        const auto before = instrumentDocument (plugin(), true);
        ASSERT_GT (before.getSize(), 0u);
        editorChoice.setStateInformation (before.getData(), static_cast<int> (before.getSize()));

        plugin().setCurrentProgram (n);
        editorChoice.applyFactorySound (n);
        EXPECT_EQ (plugin().getCurrentProgram(), n);

        const auto got = valuesOf (plugin(), true), want = valuesOf (editorChoice, false);
        // Equal sizes, together with finding each wanted ID below, mean both documents hold the
        // same set of IDs.
        ASSERT_EQ (got.size(), want.size());
        EXPECT_EQ (got.at ("soundPreset"), n);
        for (const auto& [id, value] : want)
            EXPECT_NEAR (got.at (id), value, 1.0e-4) << id;
        // The document stores real units, so these compare with 3, 0 and 150 rather than with the
        // scaled values sent to the host.
        for (const auto& [id, value] : kept)
            EXPECT_NEAR (got.at (id), value, 1.0e-4) << id;
    }
}

TEST (PluginHostedModule, FactoryNamesTheClassForHosts)
{
    juce::DynamicLibrary module;
    const auto binary = builtVst3Bundle().getChildFile ("Contents/x86_64-linux/Kalvo Corvella.so");
    ASSERT_TRUE (module.open (binary.getFullPathName())) << binary.getFullPathName();

    using Entry = bool (*) (void*);
    using Exit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*)();
    // The entry points are looked up by exported name and cast to their signatures. The order
    // matters: ModuleEntry before the factory is requested, ModuleExit once everything is
    // released.
    auto entry = reinterpret_cast<Entry> (module.getFunction ("ModuleEntry"));
    auto exit = reinterpret_cast<Exit> (module.getFunction ("ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory> (module.getFunction ("GetPluginFactory"));
    ASSERT_NE (entry, nullptr);
    ASSERT_NE (exit, nullptr);
    ASSERT_NE (getFactory, nullptr);
    ASSERT_TRUE (entry (module.getNativeHandle()));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Kalvo Audio");
    EXPECT_STREQ (info.url, "https://kalvo.audio/plugins/corvella");
    EXPECT_STREQ (info.email, "support@kalvo.audio");

    // Has to equal the SDK's ID for this interface, or the query below fails.
    const Steinberg::TUID factory2Id = INLINE_UID (0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    Steinberg::IPluginFactory2* factory2 = nullptr;
    // A successful query hands back its own reference, which is why both factory pointers are
    // released at the end.
    ASSERT_EQ (factory->queryInterface (factory2Id, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);

    // Makes the test fail if the factory lists no audio class; otherwise an empty list would pass
    // the loop unnoticed.
    bool foundProcessor = false;
    for (Steinberg::int32 i = 0; i < factory2->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 classInfo;
        ASSERT_EQ (factory2->getClassInfo2 (i, &classInfo), Steinberg::kResultOk);
        EXPECT_STREQ (classInfo.name, "Kalvo Corvella");
        EXPECT_STREQ (classInfo.vendor, "Kalvo Audio");
        EXPECT_STREQ (classInfo.version, "5.2.0");
        // Follows the VST3 SDK the module is built with, so an SDK upgrade changes this text.
        EXPECT_STREQ (classInfo.sdkVersion, "VST 3.8.0");
        if (juce::String (classInfo.category) == "Audio Module Class")
        {
            foundProcessor = true;
            EXPECT_STREQ (classInfo.subCategories, "Instrument|Sampler");
        }
    }
    EXPECT_TRUE (foundProcessor);

    // Both releases run code inside the module, so they come before ModuleExit, and the library is
    // closed only when the local variable goes out of scope.
    factory2->release();
    factory->release();
    exit();
}
} // namespace corvella::test
