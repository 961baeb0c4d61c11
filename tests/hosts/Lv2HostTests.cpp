// The built LV2 bundle hosted through lilv the way an LV2 host runs it: its published data read from the
// bundle, the plug-in instantiated with the features it requires, parameters written as patch:Set messages on
// its control port, presets restored from the bundle, state read back through the state interface.

#include "plugin/CorvellaProcessor.h"
#include "presets/FactorySounds.h"

// The LV2 headers are third-party code: compiled without our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvella::test
{
namespace
{
// Also the stem of other identifiers: a parameter's URI is this, a colon and its ID, and the saved
// state's key ends in ":StateString".
constexpr const char* pluginUri = "https://kalvo.audio/plugins/corvella";
constexpr double sampleRate = 48000.0;
// One block lasts 256 / 48000 s, about 5.3 ms.
constexpr uint32_t blockSize = 256;

/** urid:map and urid:unmap over one table. */
class UridTable
{
public:
    // Hands out one number per URI and repeats it on later calls. Numbers start at 1, because LV2
    // reserves 0 for "no URID".
    LV2_URID map (const char* uri)
    {
        const auto found = ids.find (uri);
        if (found != ids.end())
            return found->second;
        uris.emplace_back (uri);
        return ids[uri] = static_cast<LV2_URID> (uris.size());
    }
    const char* unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    // The feature structs carry a pointer to this table, so the table must stay where it was
    // built: a copy's features would still call the first one. The lambdas capture nothing, which
    // lets them convert to the plain C function pointers that LV2 expects.
    LV2_URID_Map mapFeature{this, [] (LV2_URID_Map_Handle h, const char* uri)
                            { return static_cast<UridTable*> (h)->map (uri); }};
    LV2_URID_Unmap unmapFeature{this, [] (LV2_URID_Unmap_Handle h, LV2_URID id)
                                { return static_cast<UridTable*> (h)->unmap (id); }};

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

/** One scale point as the bundle lists it. */
struct ScalePoint
{
    std::string label;
    float value = 0.0f;
};

/** One parameter the plug-in declares writable, with its scale points when it is a choice. */
struct WritableParameter
{
    std::string uri, id;
    std::vector<ScalePoint> points;
};

/** The bundle loaded into a lilv world, one running instance, and the messages sent to it. */
class Lv2Host
{
public:
    Lv2Host()
    {
        world.reset (lilv_world_new());
        // Lilv wants a bundle's URI to end in a slash, since the files inside are resolved
        // relative to it.
        const auto bundlePath = std::string (CORVELLA_BUILT_LV2_BUNDLE) + "/";
        LilvNode* bundle = lilv_new_file_uri (world.get(), nullptr, bundlePath.c_str());
        lilv_world_load_bundle (world.get(), bundle);
        lilv_node_free (bundle);

        // Null when the bundle does not list the plug-in; the fixture checks this before it calls
        // start().
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), node (pluginUri));
    }

    // The instance goes first, while the buffers connected to its ports still exist. The nodes
    // follow, and the world they belong to is freed last, when its member is destroyed after this
    // body.
    ~Lv2Host()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        for (auto* n : nodes)
            lilv_node_free (n);
    }

    // Belongs to the world and is not freed separately.
    const LilvPlugin* plugin = nullptr;
    // Null until start() succeeds.
    LilvInstance* instance = nullptr;
    UridTable urids;

    /** A node owned by the host for its lifetime. */
    LilvNode* node (const char* uri)
    {
        nodes.push_back (lilv_new_uri (world.get(), uri));
        return nodes.back();
    }

    LilvWorld* getWorld() const { return world.get(); }

    std::vector<WritableParameter> writableParameters()
    {
        std::vector<WritableParameter> result;
        LilvNodes* writable =
            lilv_world_find_nodes (world.get(), lilv_plugin_get_uri (plugin), node (LV2_PATCH__writable), nullptr);
        LILV_FOREACH (nodes, i, writable)
        {
            const LilvNode* property = lilv_nodes_get (writable, i);
            WritableParameter parameter;
            parameter.uri = lilv_node_as_uri (property);
            // The parameter's ID is what follows the last colon, so a URI ending in ":room" gives
            // "room".
            parameter.id = parameter.uri.substr (parameter.uri.rfind (':') + 1);
            LilvNodes* points = lilv_world_find_nodes (world.get(), property, node (LV2_CORE__scalePoint), nullptr);
            LILV_FOREACH (nodes, j, points)
            {
                const LilvNode* point = lilv_nodes_get (points, j);
                LilvNode* label = lilv_world_get (world.get(), point, node (LILV_NS_RDFS "label"), nullptr);
                LilvNode* value = lilv_world_get (world.get(), point, node (LILV_NS_RDF "value"), nullptr);
                // A point lacking a label or a value is left out, so it shows up later as a wrong
                // number of points.
                if (label != nullptr && value != nullptr)
                    parameter.points.push_back ({lilv_node_as_string (label), lilv_node_as_float (value)});
                lilv_node_free (label);
                lilv_node_free (value);
            }
            lilv_nodes_free (points);
            // The bundle's data has no order of its own for the points. Sorted by value, the
            // position of a point can be compared with the parameter's steps.
            std::sort (parameter.points.begin(), parameter.points.end(),
                       [] (const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
            result.push_back (std::move (parameter));
        }
        lilv_nodes_free (writable);
        return result;
    }

    /** Instantiates and activates the plug-in with every port connected. */
    bool start()
    {
        // The instance gets pointers to these members, and the size and type of each entry must
        // agree with the variable behind it. The entry with key 0 and no value ends the list.
        options = {{
            {LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
             urids.map (LV2_ATOM__Int), &maxBlock},
            {LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t),
             urids.map (LV2_ATOM__Int), &minBlock},
            {LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float),
             urids.map (LV2_ATOM__Float), &rateOption},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        }};
        mapFeature = {LV2_URID__map, &urids.mapFeature};
        unmapFeature = {LV2_URID__unmap, &urids.unmapFeature};
        optionsFeature = {LV2_OPTIONS__options, options.data()};
        boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        // The array ends with a null pointer, as LV2 requires. It is a member because saving and
        // restoring state pass the same features again later.
        features = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            return false;

        LilvNode* audioClass = node (LV2_CORE__AudioPort);
        LilvNode* atomClass = node (LV2_ATOM__AtomPort);
        LilvNode* inputClass = node (LV2_CORE__InputPort);
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        // Sized once before the loop: ports are connected to addresses inside this vector, and
        // growing it would move them.
        controls.assign (numPorts, 0.0f);
        for (uint32_t p = 0; p < numPorts; ++p)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
            const bool input = lilv_port_is_a (plugin, port, inputClass);
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                // The outer vector may grow while ports are being connected. Its inner vectors are
                // then moved and keep their sample storage, so addresses already handed out stay
                // valid.
                audio.emplace_back (blockSize, 0.0f);
                lilv_instance_connect_port (instance, p, audio.back().data());
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
                lilv_instance_connect_port (instance, p,
                                            input ? static_cast<void*> (inBuffer.data()) : outBuffer.data());
            else
            {
                // The enabled switch on, free-wheeling off; the latency output is written into its slot.
                LilvNode* defaultValue = nullptr;
                // The default stays null for a port that declares none, and its slot then starts
                // at 0.
                lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
                controls[p] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
                lilv_instance_connect_port (instance, p, &controls[p]);
            }
        }
        lilv_instance_activate (instance);
        // Opens the first message sequence, so parameters and notes can be queued before the first
        // run().
        beginMessages();
        return true;
    }

    /** Queues patch:Set <parameter> <value> for the next block. */
    void setParameter (const std::string& uri, float value)
    {
        // Every event is stamped with frame 0, the start of the block, so events queued for one
        // block keep the order of the calls.
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        // The property's value is the parameter's URI itself, mapped to a number through the same
        // table that the plug-in uses.
        lv2_atom_forge_urid (&forge, urids.map (uri.c_str()));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }

    /** Queues a three-byte MIDI message for the next block. */
    void midi (uint8_t status, uint8_t data1, uint8_t data2)
    {
        const uint8_t bytes[]{status, data1, data2};
        lv2_atom_forge_frame_time (&forge, 0);
        // This writes just the header with the size of three bytes. The next call adds the bytes
        // and pads them to the 64-bit boundary at which the next event must start.
        lv2_atom_forge_atom (&forge, sizeof (bytes), urids.map (LV2_MIDI__MidiEvent));
        lv2_atom_forge_write (&forge, bytes, sizeof (bytes));
    }

    /** Runs one block with the queued messages; returns the block's peak over both outputs. */
    float run()
    {
        // Closes the sequence opened by beginMessages(), so nothing more can be added to this
        // block.
        lv2_atom_forge_pop (&forge, &sequence);
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (outBuffer.data());
        // LV2's convention for an output port: before each run the host sets the type to Chunk and
        // the size to the room available. The plug-in overwrites both, so they are set anew every
        // time; here the room is 8192 * 8 - 8 = 65528 bytes.
        out->atom.type = urids.map (LV2_ATOM__Chunk);
        out->atom.size = static_cast<uint32_t> (outBuffer.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        lilv_instance_run (instance, blockSize);
        // Starts an empty sequence, so the messages just delivered are not sent again with the
        // next block.
        beginMessages();

        float peak = 0.0f;
        for (const auto& channel : audio)
            for (const auto sample : channel)
                peak = std::max (peak, std::abs (sample));
        return peak;
    }

    /** The instance's state as the processor document the state interface hands the host. */
    std::unique_ptr<juce::XmlElement> savedState()
    {
        // Null if the plug-in offers no state interface, which the tests report as a missing
        // state.
        const auto* iface =
            static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (iface == nullptr)
            return nullptr;
        struct Store
        {
            LV2_URID key;
            std::string text;
        } store{urids.map ((std::string (pluginUri) + ":StateString").c_str()), {}};
        // The callback receives every property the plug-in saves and keeps the one holding the
        // document. strnlen stops at a terminating zero if there is one and otherwise at the given
        // size.
        const LV2_State_Store_Function storeFunction =
            [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
        {
            auto& s = *static_cast<Store*> (h);
            if (key == s.key)
                s.text.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
            return LV2_STATE_SUCCESS;
        };
        iface->save (lilv_instance_get_handle (instance), storeFunction, &store, LV2_STATE_IS_POD, features.data());
        juce::MemoryBlock block;
        // The document travels as text in JUCE's own base64 form; text that does not decode gives
        // null.
        if (!block.fromBase64Encoding (juce::String (store.text)))
            return nullptr;
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    }

    const LV2_Feature* const* getFeatures() const { return features.data(); }

private:
    void beginMessages()
    {
        // Resets the forge and points it at the start of the input buffer, overwriting the
        // previous block's messages.
        lv2_atom_forge_init (&forge, &urids.mapFeature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inBuffer.data()),
                                   inBuffer.size() * sizeof (uint64_t));
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    }

    struct WorldDeleter
    {
        void operator() (LilvWorld* w) const { lilv_world_free (w); }
    };
    std::unique_ptr<LilvWorld, WorldDeleter> world;
    std::vector<LilvNode*> nodes;

    int32_t maxBlock = static_cast<int32_t> (blockSize), minBlock = 1;
    float rateOption = static_cast<float> (sampleRate);
    std::array<LV2_Options_Option, 4> options{};
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
    std::array<const LV2_Feature*, 5> features{};

    std::vector<float> controls;
    std::vector<std::vector<float>> audio;
    // Elements of 64 bits give the buffers the alignment that atoms need; 8192 of them make 64 KiB
    // in each direction.
    std::vector<uint64_t> inBuffer = std::vector<uint64_t> (8192), outBuffer = std::vector<uint64_t> (8192);
    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame sequence{};
};

/** Each parameter's stored value in a processor document, by ID. */
std::map<std::string, double> parameterValues (const juce::XmlElement& state)
{
    std::map<std::string, double> values;
    for (auto* child : state.getChildWithTagNameIterator ("PARAM"))
        values[child->getStringAttribute ("id").toStdString()] = child->getDoubleAttribute ("value");
    return values;
}

/** The processor the editor drives, for the names and values it shows and the sounds it applies. */
CorvellaProcessor& reference()
{
    // Built at the first call, which comes from within a test and so after main has started JUCE.
    // One processor serves all tests, so changes made by one are still there in the next.
    static CorvellaProcessor processor;
    return processor;
}

juce::AudioProcessorParameter* findParameter (const std::string& id)
{
    // Only ranged parameters carry an ID, hence the cast; null if no parameter has the given one.
    for (auto* p : reference().getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ranged != nullptr && ranged->getParameterID() == juce::String (id))
            return p;
    return nullptr;
}

class Lv2Hosted : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a running
    // instance.
    void SetUp() override
    {
        ASSERT_NE (host.plugin, nullptr) << "the bundle at " << CORVELLA_BUILT_LV2_BUNDLE << " lists no " << pluginUri;
        ASSERT_TRUE (host.start());
    }
    Lv2Host host;
};
} // namespace

TEST_F (Lv2Hosted, EveryListedChoiceIsTheChoiceTheHostGets)
{
    const auto parameters = host.writableParameters();
    // The bundle must declare as many parameters as the processor has, so none is missing from the
    // published data.
    ASSERT_EQ (parameters.size(), static_cast<size_t> (reference().getParameters().size()));

    int choices = 0;
    for (const auto& parameter : parameters)
    {
        if (parameter.points.empty())
            continue;
        ++choices;
        auto* referenceParameter = dynamic_cast<juce::RangedAudioParameter*> (findParameter (parameter.id));
        ASSERT_NE (referenceParameter, nullptr) << parameter.id;
        ASSERT_EQ (static_cast<int> (parameter.points.size()), referenceParameter->getNumSteps()) << parameter.id;

        // Forwards and backwards, so every point is a change from the one before.
        std::vector<size_t> order;
        for (size_t k = 0; k < parameter.points.size(); ++k)
            order.push_back (k);
        // The test comes before the decrement: with three points k takes 2, 1 and 0, and the
        // unsigned counter is not used after it wraps.
        for (size_t k = parameter.points.size(); k-- > 0;)
            order.push_back (k);

        for (const auto k : order)
        {
            const auto& point = parameter.points[k];
            SCOPED_TRACE (parameter.id + " \"" + point.label + "\"");
            // The point's label is what the editor shows for the value the point carries.
            EXPECT_EQ (referenceParameter->getText (referenceParameter->convertTo0to1 (point.value), 64).toStdString(),
                       point.label);

            host.setParameter (parameter.uri, point.value);
            host.run();
            const auto state = host.savedState();
            ASSERT_NE (state, nullptr);
            const auto stored = parameterValues (*state);
            ASSERT_EQ (stored.count (parameter.id), 1u);
            EXPECT_NEAR (stored.at (parameter.id), point.value, 1.0e-4);
            // Point k of n has to lie at k / (n - 1) of the normalised range, so three points sit
            // at 0, 0.5 and 1. This ties the bundle's list to the parameter's own steps, where the
            // check above only shows that the value sent was stored.
            EXPECT_NEAR (stored.at (parameter.id),
                         referenceParameter->convertFrom0to1 (static_cast<float> (k) /
                                                              static_cast<float> (parameter.points.size() - 1)),
                         1.0e-4);
        }
    }
    EXPECT_GT (choices, 0);
}

TEST_F (Lv2Hosted, RendersANote)
{
    // The samples load in the background: the note is struck again until the guitar sounds.
    float peak = 0.0f;
    // The bound is generous: the library's readers run at background priority and a loaded machine starves them.
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (peak < 0.01f && juce::Time::getMillisecondCounter() < deadline)
    {
        // Note on, channel 1, note 52, velocity 110. The 40 blocks after it cover about 0.2 s and
        // end early once the peak is reached.
        host.midi (0x90, 52, 110);
        for (int block = 0; block < 40 && peak < 0.01f; ++block)
            peak = std::max (peak, host.run());
        // The note is released before the next attempt, and also after the one that sounded, so
        // strikes do not pile up.
        host.midi (0x80, 52, 0);
        host.run();
        if (peak < 0.01f)
            juce::Thread::sleep (20);
    }
    EXPECT_GE (peak, 0.01f) << "no sound from a struck note";
    EXPECT_LE (peak, 1.0f);

    // All notes off: the guitar dies away (within ten seconds, reverb included).
    host.midi (0xb0, 123, 0);
    // Starts above the threshold so that at least one block runs. 2000 blocks last about 10.7 s.
    float tail = 1.0f;
    for (int block = 0; block < 2000 && tail > 1.0e-3f; ++block)
        tail = host.run();
    EXPECT_LE (tail, 1.0e-3f);
}

TEST_F (Lv2Hosted, PresetsAreTheFactorySoundsAsTheEditorAppliesThem)
{
    LilvNode* presetClass = host.node (LV2_PRESETS__Preset);
    // The map below points into this collection, so it is freed only at the end of the test.
    LilvNodes* presets = lilv_plugin_get_related (host.plugin, presetClass);
    std::map<std::string, const LilvNode*> byLabel;
    LilvNode* labelPredicate = host.node (LILV_NS_RDFS "label");
    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, i);
        // A preset's own data is loaded separately from the bundle's listing, so this comes before
        // its label is asked for.
        lilv_world_load_resource (host.getWorld(), preset);
        LilvNode* label = lilv_world_get (host.getWorld(), preset, labelPredicate, nullptr);
        ASSERT_NE (label, nullptr);
        byLabel[lilv_node_as_string (label)] = preset;
        lilv_node_free (label);
    }

    const auto names = factorySoundNames();
    // Two presets with one label would share an entry in the map and fail here, as would a missing
    // one.
    ASSERT_EQ (byLabel.size(), static_cast<size_t> (names.size()));

    for (int n = 0; n < names.size(); ++n)
    {
        SCOPED_TRACE (names[n]);
        const auto found = byLabel.find (names[n].toStdString());
        ASSERT_NE (found, byLabel.end());

        // The same edits in both first, so the preset has something to undo.
        for (const auto& [id, value] : {std::pair<const char*, float>{"room", 0.93f}, {"style", 2.0f}, {"capo", 3.0f}})
        {
            // The host's edits are only queued here, while the reference takes its edits at once.
            host.setParameter (std::string (pluginUri) + ":" + id, value);
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (findParameter (id));
            ASSERT_NE (parameter, nullptr) << id;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        // Delivers the three edits before the preset is restored. Left in the queue, they would
        // reach the plug-in afterwards and overwrite the preset's values.
        host.run();

        LilvState* state = lilv_state_new_from_world (host.getWorld(), &host.urids.mapFeature, found->second);
        ASSERT_NE (state, nullptr);
        // No callback for port values is given, so the settings have to arrive through the
        // plug-in's state interface alone.
        lilv_state_restore (state, host.instance, nullptr, nullptr, 0, host.getFeatures());
        lilv_state_free (state);
        host.run();
        const auto restored = host.savedState();
        ASSERT_NE (restored, nullptr);

        reference().applyFactorySound (n);
        juce::MemoryBlock block;
        reference().getStateInformation (block);
        const auto expected =
            juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
        ASSERT_NE (expected, nullptr);

        // The state must also name the sound that was chosen, not just carry its values; -1 stands
        // for a missing attribute and matches no preset.
        EXPECT_EQ (restored->getIntAttribute ("soundPreset", -1), n);
        const auto got = parameterValues (*restored), want = parameterValues (*expected);
        // Equal sizes rule out extra parameters in the plug-in's state, which the loop over the
        // expected ones would not notice.
        ASSERT_EQ (got.size(), want.size());
        for (const auto& [id, value] : want)
            EXPECT_NEAR (got.at (id), value, 1.0e-4) << id;
    }
    lilv_nodes_free (presets);
}
} // namespace corvella::test

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    // Keeps JUCE running for the length of the tests, which create a processor and plug-in
    // instances in this process.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
