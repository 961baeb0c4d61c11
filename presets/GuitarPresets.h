#pragma once

#include "presets/ParameterTreeAccess.h"
#include "presets/StateFormat.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvella
{
/** Where the current sound came from: a user preset (name, file in the presets folder, the values it had when
    it was loaded or saved) or a factory sound (its number, no baseline). */
struct PresetIdentity
{
    juce::String name;           // user preset name, empty for none
    juce::String file;           // file name with extension inside the presets folder, empty for none
    int32_t soundPreset = -1;    // factory sound number, -1 for none
    std::vector<float> baseline; // every parameter's value in layout order, or empty
};

/** The identity plus whether the live parameters have moved away from its baseline. */
struct CurrentSound
{
    PresetIdentity identity;
    bool edited = false;
};

/** One readable preset of the presets folder. */
struct PresetListEntry
{
    juce::String name;
    juce::File file;
};

/** A host's state data, decoded and completed, ready to be applied to the parameter tree. */
struct RestoredState
{
    juce::ValueTree tree;     // the state document with every parameter present
    juce::ValueTree document; // the document as it was read (its other elements, for the state's owner)
    int fxPage = 0;           // clamped to 0...6
    int performancePage = 0;  // clamped to 0...1
};

/** What the preset store asks of the instrument state that owns it: the state as a host would save it, a restore
    as a host would make one, and a word to the host that something other than a parameter changed. */
class PresetStateOwner
{
public:
    virtual ~PresetStateOwner() = default;
    virtual void saveState (juce::MemoryBlock& destData) = 0;
    virtual void restoreState (const void* data, int sizeInBytes) = 0;
    virtual void stateChangedBesideParameters() = 0;
};

/**
    The preset store and the sound identity of one instrument.

    It writes and reads the instrument's state document (for the host and for preset files), keeps the identity
    of the current sound, lists, reads, saves and loads user presets in the presets folder, and applies factory
    sounds and effect presets to the parameters.

    Threads: every method runs on the message thread, except the identity operations (getIdentity, setIdentity,
    selectFactorySound, captureIdentity, restoreIdentity) and the state document calls, which may also run on
    whatever thread the host uses for state. The identity is guarded by the store's own lock; saving holds an
    inter-process lock shared by every instance (in any process) that uses the same folder.
*/
class GuitarPresets
{
public:
    /** Longest a save waits for another instance that is saving into the same folder. */
    static constexpr int saveLockTimeoutMs = 2000;
    /** Preset files above this size are refused, both reading and writing. */
    static constexpr int64_t maxPresetBytes = 262144;
    /** Host state above this size is refused at once; a real one takes a few KiB. */
    static constexpr int maxHostStateBytes = 4 * 1024 * 1024;

    /** tree: the instrument's parameter tree, made from `table`. owner: the instrument state that saves,
        restores and tells the host. productName: "Kalvo Corvella", for messages, the default folder and the save
        lock. extension: ".kcorvella". factorySounds: the factory sound names in order. table: the parameters and
        the state history (which schema stores which parameter, and what an older state lacking one gets).
        presetFolder: empty selects <user application data>/Kalvo Audio/<product name>/Presets. */
    GuitarPresets (juce::AudioProcessorValueTreeState& tree, PresetStateOwner& owner, const juce::String& productName,
                   const juce::String& extension, const juce::StringArray& factorySounds,
                   const params::Table& table = params::instrumentTable(), const juce::String& presetFolder = {});
    virtual ~GuitarPresets();

    //==============================================================================
    // Host state

    /** The state document of the instrument as it is now: every parameter in its own units, the table's
        "schema", the two pages and the identity attributes. */
    juce::ValueTree createStateDocument (int fxPage, int performancePage);

    /** createStateDocument stored in the host wrapper ("VC2!", length, UTF-8 text). */
    void writeState (juce::MemoryBlock& destData, int fxPage, int performancePage);

    /** Decodes host data. Nothing for data that is not this instrument's state (wrong magic, wrong tag,
        unreadable or hostile XML, more than maxHostStateBytes); otherwise the tree with every missing parameter
        added at its default (smooth chord changes off when the state predates them), unreadable numbers replaced
        by defaults, every value clamped and snapped to its parameter's range and step, only the attributes the
        state format defines, and the clamped pages. Changes nothing itself: the caller swaps the tree in under
        its callback lock, requests a reset and then calls restoreIdentity. */
    std::optional<RestoredState> readState (const void* data, int sizeInBytes) const;

    //==============================================================================
    // Identity

    /** A copy of the identity and whether the sound is edited (some live value more than 0.0001 away from a
        non-empty baseline). */
    CurrentSound getIdentity() const;
    void setIdentity (PresetIdentity identity);
    /** Factory sound n becomes the current sound: empty name and file, empty baseline. */
    void selectFactorySound (int soundIndex);

    /** Fills in "value" for any parameter child lacking one, then adds "soundPreset", "userPresetName",
        "userPresetFile" and "userPresetBaseline" from the identity. */
    void captureIdentity (juce::ValueTree& state);
    /** Takes the identity from a restored state: a user preset when "userPresetName" is a valid name (its
        baseline from "userPresetBaseline" when that has the right count, else the state's own values),
        otherwise the factory sound in "soundPreset". */
    void restoreIdentity (const juce::ValueTree& state);

    /** Checks a state document (plain: a bare document; false: one taken out of a preset envelope) and
        completes it with defaults for parameters its schema does not require. Returns the first failure with
        its message. */
    juce::Result validateState (juce::ValueTree& state, bool plain) const;

    /** Every parameter's value from the state's "PARAM" children, in layout order; the live value where the
        state has none or it is unreadable. */
    std::vector<float> stateValues (const juce::ValueTree& state) const;

    //==============================================================================
    // Preset files

    /** The folder user presets live in (created only when a preset is saved). */
    const juce::File& getPresetsFolder() const noexcept { return presetsFolder; }
    /** Name of the inter-process lock every save into this folder takes. */
    juce::String saveLockName() const;

    /** Fills `list` with every readable preset of the folder, sorted by name (case-insensitive). Fails with the
        number of unreadable files (the readable ones are still listed), or when the folder is not a folder. */
    juce::Result listPresets (std::vector<PresetListEntry>& list) const;

    /** Reads and checks one preset file (an envelope, a bare state document, or either in the host wrapper).
        On success the outputs hold the name, the file and the validated state. */
    juce::Result readPresetFile (const juce::File& file, juce::String& name, juce::File& fileOut,
                                 juce::ValueTree& state) const;

    /** The instrument's current state as a tree, as the host would save it; invalid when that fails. */
    juce::ValueTree captureCurrentState();

    /** Saves `state` as the preset `name` in the presets folder; an existing file of that name (any letter
        case) is kept unless `replace`. The file is written to a temporary file and moved over the target in
        one step, so a failed save leaves any old file as it was. On success the preset becomes the current,
        unedited sound. */
    juce::Result savePreset (const juce::String& name, const juce::ValueTree& state, bool replace);

    /** Reads a preset file and restores it into the instrument as a host restore would; a failure changes
        nothing. */
    juce::Result loadPreset (const juce::File& file);

    //==============================================================================
    // Factory sounds and effect presets

    /** Factory sound `index` over the live parameters (ignored outside the factory list). */
    void applyFactorySound (int index);
    /** Preset `presetIndex` of effect `effectIndex` over that effect's parameters (out-of-range ignored). */
    void applyEffectPreset (int effectIndex, int presetIndex);
    /** The live parameters, by ID in their own units, with every write a host gesture. */
    effect_presets::ParameterAccess& parameterAccess() noexcept { return access; }
    const effect_presets::ParameterAccess& parameterAccess() const noexcept { return access; }

    int numFactorySounds() const noexcept { return factoryNames.size(); }
    const juce::StringArray& getFactorySoundNames() const noexcept { return factoryNames; }
    const juce::String& getExtension() const noexcept { return extension; }
    /** The file of that name directly inside the presets folder (a name starting with "~" included). Any thread. */
    juce::File presetFile (const juce::String& fileName) const;

protected:
    /** Opens the stream a preset is written through (the temporary file next to the target). Overridden only
        to exercise write failures. */
    virtual std::unique_ptr<juce::FileOutputStream> createPresetStream (const juce::File& temporaryFile);

private:
    struct Parameter
    {
        juce::RangedAudioParameter* parameter;
        juce::String id;
        std::atomic<float>* live;
        float defaultValue; // own units, as the parameter holds it
        float missingValue; // what a state from before the parameter existed gets, as the parameter holds it
        int sinceSchema;
    };

    int findParameter (const juce::String& id) const noexcept;
    std::vector<float> liveValues() const;
    static float legalValue (const Parameter& parameter, float value);
    juce::Result writePresetFile (const juce::File& target, const juce::MemoryBlock& text);
    void notifyHost();

    juce::String productName;
    juce::String extension;
    juce::StringArray factoryNames;
    juce::File presetsFolder;
    PresetStateOwner& owner;
    juce::AudioProcessorValueTreeState& parameters;
    juce::Identifier stateTypeId;
    const params::Table& table;
    std::vector<Parameter> parameterList;
    juce::HashMap<juce::String, int> parameterIndex;
    ParameterTreeAccess access;
    mutable juce::CriticalSection identityLock;
    PresetIdentity identity;

    JUCE_DECLARE_NON_COPYABLE (GuitarPresets)
};
} // namespace corvella
