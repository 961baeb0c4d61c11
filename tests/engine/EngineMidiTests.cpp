// MIDI play modes, key switches, held keys, sustain, ringing and controllers.

#include "tests/engine/EngineTestKit.h"
#include "tests/support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace corvella;
using namespace corvella::enginetest;

namespace
{
/** Constant recordings on every string from the open note to fret 20, in every layer. */
const GuitarSampleSet& neckSet()
{
    // The set is built on the first call and shared by every test that asks for it. Its static
    // lifetime lets each Rig hold a plain pointer to it, and being const it cannot carry changes
    // from one test to the next.
    static const auto set = []
    {
        SampleSetBuilder builder;
        builder.fullNeck ([] (int, int, int) { return constant (0.05f); }, 0.25);
        // A member of a local object is not moved implicitly on return, so the move has to be
        // spelled out.
        return std::move (builder.set);
    }();
    return *set;
}

// Gives a high-water mark for startedSince: read it before an action, and voices with a larger
// stamp were started by that action. Slots are scanned without an active check, and the result is
// 0 when no slot holds a stamp.
uint64_t newestStamp (const GuitarEngine& engine)
{
    uint64_t stamp = 0;
    for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
        stamp = std::max (stamp, engine.getVoiceInfo (slot).stamp);
    return stamp;
}

/** String -> fret of the voices started after the given stamp. */
std::map<int, int> startedSince (const GuitarEngine& engine, uint64_t stamp, const int* openNotes)
{
    // Keyed by string, so two new voices on one string collapse into the one in the higher slot.
    // The fret is the sounding note minus the open note: note 52 on string 2, open at 50, gives
    // fret 2. A voice that has already ended is left out, so call this while the notes still
    // sound.
    std::map<int, int> frets;
    for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
    {
        const auto v = engine.getVoiceInfo (slot);
        if (v.active && v.stamp > stamp)
            frets[v.string] = v.note - openNotes[v.string];
    }
    return frets;
}

// Splits the active voices by their releasing flag, so the counts for true and false together
// cover all that still sound. A voice whose fade has finished is in neither.
int activeVoices (const GuitarEngine& engine, bool releasing)
{
    int n = 0;
    for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
    {
        const auto v = engine.getVoiceInfo (slot);
        n += (v.active && v.releasing == releasing) ? 1 : 0;
    }
    return n;
}
} // namespace

// The rows below fill this by position and stop early where the defaults suit them, so reordering
// or inserting a field silently changes what later values mean.
struct AssignCase
{
    // Becomes part of the GoogleTest case name, so it must be unique within the suite and made of
    // letters, digits or underscores.
    const char* name;
    std::vector<int> notes;
    std::map<int, int> expected; // string -> fret
    // Expected frets are counted from the nut, not from the capo: with capo 3, note 43 on the low
    // string (open at 40) is expected at fret 3.
    int capo = 0;
    // Decides where the neck ends: note 83 reaches fret 19 on string 5 with guitar 0, while note
    // 84 needs fret 20 and is only playable with guitar 1.
    int guitar = 0;
    std::vector<int> earlier{}; // notes played before, still held unless released
    bool releaseEarlier = false;
    bool ring = false;
};

class EngineNotesMode : public ::testing::TestWithParam<AssignCase>
{
};

TEST_P (EngineNotesMode, PlacesSimultaneousNotesOnStrings)
{
    const auto& c = GetParam();
    Rig rig (&neckSet());
    rig.snapshot.capo = c.capo;
    rig.snapshot.guitar = c.guitar;
    rig.snapshot.ring = c.ring;
    rig.apply();

    for (const int note : c.earlier)
        rig.engine.handleMidi (noteOn (note));
    // Lets the earlier notes start and take their strings before they are released or the stamp is
    // read.
    rig.render (200);
    if (c.releaseEarlier)
        for (const int note : c.earlier)
            rig.engine.handleMidi (noteOff (note));
    rig.render (200);

    // Taken after the earlier notes have started, so their voices cannot be counted among the
    // notes under test.
    const auto before = newestStamp (rig.engine);
    // Nothing is rendered between these messages, which is what makes the notes simultaneous for
    // the engine. The single sample rendered afterwards is enough for them to be placed.
    for (const int note : c.notes)
        rig.engine.handleMidi (noteOn (note));
    rig.render (1);

    // Whole maps are compared, so a missing note, an extra voice and a wrong fret all fail. For a
    // row that expects nothing, this is the only check, as the loop below has no entries to visit.
    EXPECT_EQ (startedSince (rig.engine, before, rig.snapshot.openNotes), c.expected);
    for (const auto& [string, fret] : c.expected)
        EXPECT_EQ (rig.engine.getDisplayFret (string), fret) << "string " << string;
}

// Note 52 shows how occupancy steers the choice. It can be fret 2 on string 2 or fret 7 on string
// 1. Alone it takes string 2; with 50 still held on that string it moves to string 1. Releasing 50
// first gives string 2 back, unless ringing is on, when the released note still occupies it. In
// the row from 40 to 45, notes 40 to 44 fit no string but the lowest, so just one of them can
// sound.
INSTANTIATE_TEST_SUITE_P (
    Assignments, EngineNotesMode,
    ::testing::Values (
        AssignCase{"TwoOpenStrings", {40, 45}, {{0, 0}, {1, 0}}}, AssignCase{"E3OnTheDString", {52}, {{2, 2}}},
        AssignCase{"C4NearTheChordPosition", {60}, {{4, 1}}},
        AssignCase{"CMajorTriad", {48, 52, 55}, {{1, 3}, {2, 2}, {3, 0}}},
        AssignCase{
            "SeventhNoteIsDropped", {40, 45, 50, 55, 59, 64, 69}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        AssignCase{"NotesThatNeedOneStringAreDropped", {40, 41, 42, 43, 44, 45}, {{0, 1}, {1, 0}}},
        AssignCase{"BelowTheLowString", {39}, {}}, AssignCase{"BelowTheCapo", {42}, {}, 3},
        AssignCase{"AtTheCapo", {43}, {{0, 3}}, 3}, AssignCase{"NylonTopFret", {83}, {{5, 19}}},
        AssignCase{"BeyondTheNylonNeck", {84}, {}}, AssignCase{"SteelHasTwentyFrets", {84}, {{5, 20}}, 0, 1},
        AssignCase{"HeldNoteKeepsItsString", {52}, {{1, 7}}, 0, 0, {50}},
        AssignCase{"ReleasedNoteFreesItsString", {52}, {{2, 2}}, 0, 0, {50}, true},
        AssignCase{"RingingNoteIsAvoided", {52}, {{1, 7}}, 0, 0, {50}, true, true}),
    [] (const auto& row) { return std::string (row.param.name); });

TEST (EngineNotesMode, NoteOffReleasesItsVoiceAndVelocityZeroCountsAsNoteOff)
{
    Rig rig (&neckSet());
    // The cast selects JUCE's byte-velocity overload of noteOn; a bare 0 would be ambiguous with
    // the float one. The message goes out with a note-on status and velocity 0, and the take ends
    // 50 samples later, while the voice is still fading and can be counted.
    rig.render (100, {{0, noteOn (52)}, {50, juce::MidiMessage::noteOn (1, 52, static_cast<juce::uint8> (0))}});
    EXPECT_EQ (activeVoices (rig.engine, true), 1);
    EXPECT_EQ (activeVoices (rig.engine, false), 0);
}

TEST (EngineChordKeys, KeySelectsTheShapeByPitchClassAndRegister)
{
    struct Row
    {
        int key;
        std::map<int, int> frets;
    };
    // The pitch class is the key modulo 12, so 52 and 64 both give 4, E. They differ in register
    // alone: each fret of the second shape is 12 higher.
    const Row rows[]{{48, {{1, 3}, {2, 2}, {3, 0}, {4, 1}, {5, 0}}},                // C major as written
                     {52, {{0, 0}, {1, 2}, {2, 2}, {3, 1}, {4, 0}, {5, 0}}},        // E major
                     {64, {{0, 12}, {1, 14}, {2, 14}, {3, 13}, {4, 12}, {5, 12}}}}; // an octave up
    for (const auto& row : rows)
    {
        // A fresh engine per row means there is no earlier chord to change from, and every stamp
        // is above 0, so startedSince with 0 returns all the voices.
        Rig rig (&neckSet());
        rig.snapshot.midiMode = 1;
        rig.snapshot.legato = false;
        rig.apply();
        // Long enough for every string of the strum to have started, not just the first.
        rig.render (4000, {{0, noteOn (row.key)}});
        EXPECT_EQ (startedSince (rig.engine, 0, rig.snapshot.openNotes), row.frets) << "key " << row.key;
        EXPECT_EQ (rig.engine.getChordKey(), row.key);
        EXPECT_EQ (rig.engine.getChordPitchClass(), row.key % 12);
    }
}

TEST (EngineChordKeys, KeysBelowTheSwitchesAndKey30AreOrdinaryKeys)
{
    Rig rig (&neckSet());
    rig.snapshot.midiMode = 1;
    rig.apply();
    rig.render (10, {{0, noteOn (30)}});
    EXPECT_EQ (rig.engine.getChordKey(), 30);
    EXPECT_EQ (rig.engine.getChordPitchClass(), 6);

    // The same key in the default mode is a plain note: it lies below 40, the lowest open string,
    // so nothing sounds and -1 reports that no chord is current.
    Rig notes (&neckSet());
    notes.render (10, {{0, noteOn (30)}});
    EXPECT_EQ (notes.engine.getChordKey(), -1);
    EXPECT_EQ (notes.engine.getVoiceCount(), 0) << "too low for any string";
}

TEST (EngineChordKeys, ChordWithoutShapeStillBecomesCurrent)
{
    Rig rig (&neckSet());
    rig.snapshot.midiMode = 1;
    rig.snapshot.quality = 1; // the small chord table has no B minor
    rig.apply();
    rig.render (4000, {{0, noteOn (59)}});
    // The chord key is recorded even though no voice starts, so a current chord does not imply
    // that anything sounds.
    EXPECT_EQ (rig.engine.getChordKey(), 59);
    EXPECT_EQ (rig.engine.getVoiceCount(), 0);
}

TEST (EngineChordKeys, KeyHeldTwiceNeedsTwoNoteOffs)
{
    Rig rig (&neckSet());
    rig.snapshot.midiMode = 1;
    rig.snapshot.legato = false;
    rig.apply();
    // The second note-on arrives without a note-off between, so the key is held twice. The first
    // note-off below brings that to one and must release nothing; the second brings it to zero and
    // releases the chord.
    rig.render (8000, {{0, noteOn (48)}, {4000, noteOn (48)}});
    rig.render (10, {{0, noteOff (48)}});
    EXPECT_EQ (activeVoices (rig.engine, true), 0) << "still held by the second note-on";
    rig.render (10, {{0, noteOff (48)}});
    EXPECT_EQ (activeVoices (rig.engine, false), 0);
    EXPECT_GT (activeVoices (rig.engine, true), 0);
    rig.render (10, {{0, noteOff (48)}}); // unpaired: nothing changes, nothing breaks
    // The current chord outlives its key: letting go releases the voices but leaves the chord key
    // set.
    EXPECT_EQ (rig.engine.getChordKey(), 48);
}

TEST (EngineChordKeys, KeyUpCancelsTheRestOfItsPickedChord)
{
    Rig rig (&neckSet());
    rig.snapshot.midiMode = 1;
    rig.snapshot.stroke = 2; // pick chord, a string every 0.25 s
    rig.snapshot.tempo = 120.0;
    rig.apply();
    rig.render (1000, {{0, noteOn (48)}});
    // C major uses five strings. The first is picked at once and the next is due only after 12000
    // samples, so four are still waiting at sample 1000.
    EXPECT_EQ (rig.engine.getQueueSize(), 4);
    rig.render (10, {{0, noteOff (48)}});
    EXPECT_EQ (rig.engine.getQueueSize(), 0);
    EXPECT_EQ (activeVoices (rig.engine, true), 1);
}

TEST (EngineChordKeys, LetNotesRingKeepsPicksAndVoicesUntilSwitchedOff)
{
    Rig rig (&neckSet());
    rig.snapshot.midiMode = 1;
    rig.snapshot.stroke = 2;
    rig.snapshot.tempo = 120.0;
    rig.snapshot.division = 2; // a string every 6000 samples
    rig.snapshot.ring = true;
    rig.apply();
    rig.render (1000, {{0, noteOn (48)}, {500, noteOff (48)}});
    EXPECT_EQ (rig.engine.getQueueSize(), 4) << "the later picks stay queued";
    // The take now reaches sample 7000, past the pick at 6000 but short of the one at 12000, so
    // exactly two strings have sounded and three are queued.
    rig.render (6000);
    EXPECT_EQ (activeVoices (rig.engine, false), 2) << "a pick after key-up sounds too";
    // The flag is separate from releasing: the voice is held by ringing, yet remembers that its
    // key is up. That is what tells it apart once ringing is switched off.
    EXPECT_TRUE (rig.engine.getVoiceInfo (1).keyReleased);

    // The change acts inside apply, before any sample is rendered: both sounding voices start
    // releasing and the three waiting picks are dropped.
    rig.snapshot.ring = false;
    rig.apply();
    EXPECT_EQ (activeVoices (rig.engine, false), 0);
    EXPECT_EQ (activeVoices (rig.engine, true), 2);
    EXPECT_EQ (rig.engine.getQueueSize(), 0);
}

TEST (EngineChordKeys, SustainKeepsAutomaticPickingUntilThePedalLifts)
{
    Rig rig (&neckSet());
    rig.snapshot.midiMode = 1;
    rig.snapshot.arp = true;
    rig.snapshot.tempo = 120.0;
    rig.snapshot.division = 2; // 6000 samples
    rig.apply();

    uint64_t newest = 0;
    // Keeps the highest stamp seen over the whole take, even if a voice ends before it. Stamps
    // count up by one per started voice, so the maximum doubles as the number of picks.
    const auto track = [&] (int) { newest = std::max (newest, newestStamp (rig.engine)); };
    // The pedal goes down before the note at the same sample, so it is already holding when the
    // key comes up at 3000. The next pick would fall at 24000, beyond this take.
    rig.render (20000, {{0, controller (64, 127)}, {0, noteOn (52)}, {3000, noteOff (52)}}, track);
    EXPECT_EQ (newest, 4u) << "picks at 0, 6000, 12000 and 18000 despite the key being up";

    rig.render (10, {{0, controller (64, 0)}});
    EXPECT_EQ (activeVoices (rig.engine, false), 0) << "lifting the pedal releases the held voices";
    // Runs well past 24000, 30000 and 36000, where further picks would have fallen had the pattern
    // carried on.
    rig.render (20000, {}, track);
    EXPECT_EQ (newest, 4u) << "and halts the picking";
}

TEST (EngineChordKeys, CapoChangeFadesEverythingAndForgetsTheChord)
{
    Rig rig (&neckSet());
    rig.snapshot.midiMode = 1;
    rig.apply();
    rig.render (4000, {{0, noteOn (52)}});
    ASSERT_EQ (rig.engine.getChordKey(), 52);

    rig.snapshot.capo = 2;
    rig.apply();
    EXPECT_EQ (rig.engine.getChordKey(), -1);
    EXPECT_EQ (rig.engine.getChordPitchClass(), -1);
    EXPECT_EQ (activeVoices (rig.engine, false), 0);
    // At 48 kHz the fade lasts 1440 samples. Voices must still be there after 1400 and gone after
    // 1442, which pins the length from both sides.
    rig.render (1400);
    EXPECT_GT (rig.engine.getVoiceCount(), 0);
    rig.render (42);
    EXPECT_EQ (rig.engine.getVoiceCount(), 0) << "30 ms fade";
}

TEST (EngineChordKeys, ChordChangeInTheEditorForgetsTheKeyButKeepsSmoothChanges)
{
    Rig rig (&neckSet());
    rig.snapshot.midiMode = 1;
    rig.snapshot.legato = true;
    rig.apply();
    rig.render (4000, {{0, noteOn (48)}});
    rig.snapshot.voicing = 1;
    rig.apply();
    EXPECT_EQ (rig.engine.getChordKey(), -1);
    EXPECT_EQ (activeVoices (rig.engine, true), 0) << "the sounding chord keeps ringing";

    // The next chord key still changes smoothly from the sounding C major: A major
    // [-1, 0, 2, 2, 2, 0] keeps E3 on the D string and E4 on the high E string.
    GuitarEngine::VoiceInfo before[GuitarEngine::maxVoices];
    // Remembers each slot's stamp so that a voice carried over can be told from a new one that has
    // reused its slot: only an unchanged stamp means the same voice.
    for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
        before[slot] = rig.engine.getVoiceInfo (slot);
    rig.engine.handleMidi (noteOn (57));
    int kept = 0;
    for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
    {
        const auto now = rig.engine.getVoiceInfo (slot);
        if (!before[slot].active || !now.active || now.stamp != before[slot].stamp)
            continue;
        const bool shared = now.string == 2 || now.string == 5;
        EXPECT_EQ (now.releasing, !shared) << "string " << now.string;
        // A carried-over voice must also change owner from key 48 to key 57, so it counts as kept
        // only when its key has been updated.
        kept += shared && now.key == 57 ? 1 : 0;
    }
    EXPECT_EQ (kept, 2);
}

TEST (EngineChordKeys, StringSwitchedOffReleasesItsChordVoices)
{
    Rig rig (&neckSet());
    rig.snapshot.midiMode = 1;
    rig.apply();
    rig.render (4000, {{0, noteOn (52)}});
    // Clears the bits of the two outer strings, leaving 0x1E, strings 1 to 4. E major sounds on
    // all six, so two voices must release and four stay.
    rig.snapshot.chordStringMask = 0x3F & ~(1 << 5) & ~(1 << 0);
    rig.apply();
    for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
    {
        const auto v = rig.engine.getVoiceInfo (slot);
        if (v.active)
        {
            EXPECT_EQ (v.releasing, v.string == 0 || v.string == 5) << "string " << v.string;
        }
    }
    // The fade is 720 samples at 48 kHz; two more leave room for the voices to be retired.
    rig.render (722);
    EXPECT_EQ (rig.engine.getVoiceCount(), 4) << "15 ms fade";
}

TEST (EngineControllers, VolumeAndExpressionShareOneGain)
{
    Rig rig (&neckSet());
    rig.engine.playString (2, 0, 0.8f);
    // The recording is a constant, so the output is steady and the ratio of two samples is the
    // ratio of the gains.
    const auto full = rig.render (1000);
    const auto half = rig.render (10, {{0, controller (7, 64)}});
    EXPECT_NEAR (half.left[5] / full.left[999], 64.0f / 127.0f, 1.0e-5f);
    // Controller 11 overwrites the value set by controller 7 instead of multiplying with it; with
    // two separate gains the level would stay at 64/127, about 0.504.
    const auto back = rig.render (10, {{0, controller (11, 127)}});
    EXPECT_NEAR (back.left[5], full.left[999], 1.0e-6f);
    const auto other = rig.render (10, {{0, controller (7, 0, 2)}});
    EXPECT_NEAR (other.left[5], full.left[999], 1.0e-6f) << "another channel's volume";
}

TEST (EngineControllers, ResetAllControllersRestoresPitchAndLevelAndLiftsSustain)
{
    GuitarSampleSet set;
    // A sine is used here because pitch cannot be measured on the constant recordings. The set is
    // declared before the rig so that it outlives the engine reading it.
    set.add (makeSample (sine (50.0), 48000 * 2), 2, 2, 50);
    Rig rig (&set);
    // Sets up everything the reset has to undo: the wheel fully down, a low volume, and a note
    // kept alive by the pedal alone after its key is up.
    rig.render (100, {{0, juce::MidiMessage::pitchWheel (1, 0)},
                      {0, controller (7, 30)},
                      {0, controller (64, 127)},
                      {0, noteOn (50)},
                      {50, noteOff (50)}});
    EXPECT_EQ (activeVoices (rig.engine, true), 0) << "sustained";
    const auto take = rig.render (24000, {{0, controller (121, 0)}});
    EXPECT_EQ (activeVoices (rig.engine, false), 0) << "the pedal is lifted";
    const double hz = measureFrequency (take.left, 100, 4000);
    // The voice is already fading, but its pitch must be back at the unbent note; a bend left over
    // would miss the two-cent limit.
    EXPECT_NEAR (centsBetween (hz, corvella::testing::noteFrequency (50.0)), 0.0, 2.0);
}

TEST (EngineControllers, AllNotesOffAndAllSoundOffStopAtOnce)
{
    for (const int cc : {120, 123})
    {
        Rig rig (&neckSet());
        rig.snapshot.midiMode = 1;
        rig.apply();
        // The controller comes on channel 9 while the note was played on another, so unlike volume
        // these two stop commands act whatever their channel.
        const auto take = rig.render (3000, {{0, noteOn (52)}, {1000, controller (cc, 0, 9)}});
        EXPECT_NE (take.left[999], 0.0f);
        // The message is applied before sample 1000 is rendered, and that sample must be exactly
        // zero: there is no fade, unlike a note-off.
        EXPECT_EQ (take.left[1000], 0.0f) << "controller " << cc;
        EXPECT_EQ (rig.engine.getQueueSize(), 0);
        EXPECT_EQ (rig.engine.getChordKey(), -1);
    }
}

TEST (EngineMidi, MalformedAndForeignBytesAreIgnored)
{
    Rig rig (&neckSet());
    const uint8_t truncatedNote[]{0x90, 60};
    const uint8_t dataOnly[]{0x3C, 0x40, 0x40};
    const uint8_t sysex[]{0xF0, 0x7E, 0xF7};
    const uint8_t highData[]{0x90, 0xC5, 0xFF}; // data bytes with the top bit set are masked
    rig.engine.handleMidi (truncatedNote, 2);
    rig.engine.handleMidi (dataOnly, 3);
    rig.engine.handleMidi (sysex, 3);
    rig.engine.handleMidi (nullptr, 3);
    rig.engine.handleMidi (truncatedNote, 0);
    // The stated length exceeds the two-byte array, so the message has to be refused by its length
    // before any byte is read.
    rig.engine.handleMidi (truncatedNote, 7);
    rig.render (10);
    EXPECT_EQ (rig.engine.getVoiceCount(), 0);
    rig.engine.handleMidi (highData, 3); // key 69, velocity 127
    rig.render (10);
    EXPECT_EQ (rig.engine.getVoiceCount(), 1);
}

TEST (EngineMidi, DenseRandomMidiNeverAllocates)
{
    // A few seconds of everything at once: both modes, all switches, controllers, editor requests
    // and parameter changes every block, on the real engine path.
    Rig rig (&neckSet());
    // A fixed seed repeats the same sequence on each run of a build, so a failure can be
    // reproduced.
    std::mt19937 random (1234);
    std::uniform_int_distribution<int> byte (0, 255);
    std::uniform_int_distribution<int> key (20, 100);
    float left = 0.0f, right = 0.0f;
    double energy = 0.0;

    // Starts only after the rig and its sample set exist, because building them allocates and
    // would be counted.
    test::AllocationGuard guard;
    // 750 blocks of 256 samples. The switches below flip at different block periods, so their
    // combinations keep shifting against each other.
    for (int block = 0; block < 48000 * 4 / 256; ++block)
    {
        rig.snapshot.midiMode = (block / 50) % 2;
        rig.snapshot.arp = (block / 80) % 2 == 1;
        rig.snapshot.stroke = (block / 30) % 3;
        rig.snapshot.pattern = (block / 20) % 4;
        rig.snapshot.division = (block / 40) % 4;
        rig.snapshot.humanize = 0.5f;
        rig.snapshot.palm = (block % 7) / 7.0f;
        rig.snapshot.ring = (block / 60) % 2 == 1;
        rig.snapshot.capo = (block / 170) % 3;
        rig.snapshot.guitar = (block / 230) % 2;
        rig.snapshot.quality = (block / 25) % 2;
        rig.engine.setParameters (rig.snapshot);
        if (block % 13 == 0)
            rig.engine.strum (block % 2 == 0 ? 1 : -1, block % 3 == 0, -1, 1, 0);
        if (block % 17 == 0)
            rig.engine.playString (block % 6, block % 21, 0.7f);

        for (int i = 0; i < 256; ++i)
        {
            // About 40 chances in 256 per sample, or roughly 40 messages in each block.
            if (byte (random) < 40)
            {
                const int kind = byte (random) % 6;
                const int channel = byte (random) % 16 + 1;
                // JUCE keeps short messages inside the object, so creating these does not disturb
                // the allocation count.
                juce::MidiMessage m;
                switch (kind)
                {
                    case 0: m = noteOn (key (random), byte (random) % 128, channel); break;
                    case 1: m = noteOff (key (random), channel); break;
                    case 2: m = controller (byte (random) % 128, byte (random) % 128, channel); break;
                    // The largest value is 255 * 64 = 16320, inside the 14-bit wheel range that
                    // ends at 16383.
                    case 3: m = juce::MidiMessage::pitchWheel (channel, byte (random) * 64); break;
                    case 4: m = juce::MidiMessage::channelPressureChange (channel, byte (random) % 128); break;
                    default:
                        m = juce::MidiMessage::aftertouchChange (channel, key (random), byte (random) % 128);
                        break;
                }
                rig.engine.handleMidi (m);
            }
            rig.engine.renderSample (left, right);
            // Stops at the first infinite or NaN sample, so the energy sum below never takes one
            // in.
            ASSERT_TRUE (std::isfinite (left) && std::isfinite (right));
            energy += double (left) * left;
        }
    }
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_GT (energy, 0.0) << "the random performance sounded";
}

TEST (EngineMidi, RunsBetweenMessagesSoundExactlyLikeSingleSamples)
{
    // The same busy performance rendered one sample per call and in runs up to each message.
    GuitarSampleSet set;
    // Sines rather than constants, so that a shift in playback position or pitch shows up in the
    // samples.
    for (int s = 0; s < 6; ++s)
        for (int fret = 0; fret <= 14; ++fret)
            for (int layer = 0; layer < 3; ++layer)
                set.add (makeSample (sine (standardOpenNotes[size_t (s)] + fret, 0.3f), 9000), s, layer,
                         standardOpenNotes[size_t (s)] + fret);

    // Must stay sorted by sample: delivery stops at the first message that is not yet due.
    const std::vector<Midi> script{{0, noteOn (52, 90)},       {700, juce::MidiMessage::pitchWheel (1, 12000)},
                                   {1500, controller (1, 90)}, {2100, juce::MidiMessage::channelPressureChange (1, 70)},
                                   {3000, noteOff (52)},       {3010, noteOn (57, 120)},
                                   {5200, noteOn (24)},        {7300, controller (11, 60)},
                                   {9000, noteOn (28)},        {12000, noteOff (57)},
                                   {15000, noteOn (29)},       {15500, noteOn (48)}};
    const auto perform = [&] (bool runs)
    {
        // Each pass gets a new engine with the same settings, so both start from the same state,
        // including whatever drives the humanizing.
        Rig rig (&set);
        rig.snapshot.midiMode = 1;
        rig.snapshot.humanize = 0.6f;
        rig.snapshot.palm = 0.3f;
        rig.snapshot.arp = true;
        rig.snapshot.tempo = 137.0;
        rig.snapshot.division = 3;
        rig.snapshot.pattern = 2;
        rig.apply();
        Take take;
        take.left.resize (20000);
        take.right.resize (20000);
        size_t next = 0;
        int i = 0;
        while (i < 20000)
        {
            // Delivers everything due at or before i, so the next message lies strictly ahead and
            // each turn of the outer loop renders at least one sample. The first run covers
            // samples 0 to 699, the next starts at 700 with the pitch wheel.
            while (next < script.size() && script[next].sample <= i)
                rig.engine.handleMidi (script[next++].message);
            const int until = next < script.size() ? script[next].sample : 20000;
            if (runs)
            {
                rig.engine.renderSamples (take.left.data() + i, take.right.data() + i, until - i);
                i = until;
            }
            else
            {
                for (; i < until; ++i)
                    rig.engine.renderSample (take.left[size_t (i)], take.right[size_t (i)]);
            }
        }
        return take;
    };

    const auto single = perform (false);
    const auto inRuns = perform (true);
    float peak = 0.0f;
    for (size_t n = 0; n < single.size(); ++n)
    {
        // Exact equality, not a tolerance: splitting a run must not change even the rounding.
        ASSERT_EQ (single.left[n], inRuns.left[n]) << "sample " << n;
        ASSERT_EQ (single.right[n], inRuns.right[n]) << "sample " << n;
        peak = std::max (peak, std::abs (single.left[n]));
    }
    // Two silent takes would match as well, so the performance must be shown to have sounded.
    EXPECT_GT (peak, 0.05f);
}
