#include "tests/ui/UiTestSupport.h"

#include <cmath>

namespace corvella::uitest
{
namespace
{
using Cell = FretboardGeometry::Cell;

FretboardGeometry neck (int frets, int capo = 0)
{
    FretboardGeometry g;
    g.width = 1272.0f;
    g.frets = frets;
    g.capo = capo;
    return g;
}

// Equal-tempered spacing stretched so the last fret lands 111 units before the right edge on either guitar.
TEST (UiFretboardGeometry, FretWiresAndStrings)
{
    const auto nylon = neck (19), steel = neck (20);
    EXPECT_FLOAT_EQ (nylon.fretX (0), 146.0f);
    EXPECT_NEAR (nylon.fretX (12), 907.7f, 0.05f);
    EXPECT_NEAR (nylon.fretX (19), 1161.0f, 0.01f);
    EXPECT_NEAR (steel.fretX (12), 886.9f, 0.05f);
    EXPECT_NEAR (steel.fretX (20), 1161.0f, 0.01f);
    EXPECT_FLOAT_EQ (FretboardGeometry::stringY (5), 54.0f);
    EXPECT_FLOAT_EQ (FretboardGeometry::stringY (0), 199.0f);

    // Notes sit midway between their wires, except at the capo, which plays in the open column.
    const auto capo2 = neck (19, 2);
    EXPECT_FLOAT_EQ (capo2.noteX (2), 82.0f);
    EXPECT_FLOAT_EQ (capo2.noteX (5), (capo2.fretX (4) + capo2.fretX (5)) / 2.0f);
    EXPECT_FLOAT_EQ (neck (19).noteX (0), 82.0f);
}

struct HitCase
{
    const char* name;
    int frets, capo;
    float x, y;
    Cell expected;
};

class UiFretboardHitTest : public ::testing::TestWithParam<HitCase>
{
};

TEST_P (UiFretboardHitTest, FindsTheCellUnderThePointer)
{
    const auto& c = GetParam();
    const auto cell = neck (c.frets, c.capo).hitTest ({c.x, c.y});
    EXPECT_EQ (cell.string, c.expected.string);
    EXPECT_EQ (cell.fret, c.expected.fret);
}

// Nylon wires: fret 1 at 231.5, 2 at 312.2, 3 at 388.4, 4 at 460.3, 19 at 1161; the G string lies at y 112.
INSTANTIATE_TEST_SUITE_P (Cases, UiFretboardHitTest,
                          ::testing::Values (HitCase{"openColumn", 19, 0, 60.0f, 112.0f, {3, 0}},
                                             HitCase{"openColumnPlaysTheCapoFret", 19, 2, 60.0f, 112.0f, {3, 2}},
                                             HitCase{"openColumnLeftEdge", 19, 0, 2.0f, 54.0f, {5, 0}},
                                             HitCase{"gapBeforeTheNut", 19, 0, 125.0f, 112.0f, {}},
                                             HitCase{"atTheNutPlaysOpen", 19, 0, 140.0f, 199.0f, {0, 0}},
                                             HitCase{"firstFret", 19, 0, 190.0f, 199.0f, {0, 1}},
                                             HitCase{"behindTheCapo", 19, 3, 350.0f, 112.0f, {}},
                                             HitCase{"nutBehindTheCapo", 19, 3, 140.0f, 112.0f, {}},
                                             HitCase{"aboveTheCapo", 19, 3, 420.0f, 112.0f, {3, 4}},
                                             HitCase{"lastFretSlack", 19, 0, 1171.0f, 54.0f, {5, 19}},
                                             HitCase{"beyondTheNeck", 19, 0, 1172.0f, 54.0f, {}},
                                             HitCase{"steelHasTwentyFrets", 20, 0, 1160.0f, 54.0f, {5, 20}},
                                             HitCase{"topRowSnapsToHighE", 19, 0, 60.0f, 39.0f, {5, 0}},
                                             HitCase{"aboveTheStrings", 19, 0, 60.0f, 38.9f, {}},
                                             HitCase{"bottomRowSnapsToLowE", 19, 0, 60.0f, 214.0f, {0, 0}},
                                             HitCase{"belowTheStrings", 19, 0, 60.0f, 214.1f, {}},
                                             HitCase{"halfwayRoundsAwayFromZero", 19, 0, 60.0f, 68.5f, {4, 0}}),
                          [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
class UiFretboard : public EditorTest
{
protected:
    UiFretboard() { recordEvents(); }

    float padX() { return fretboard().geometry().fretX (fretboard().geometry().frets) + 50.0f; }
    float noteAt (int fret) { return fretboard().geometry().noteX (fret); }
    static float y (int string) { return FretboardGeometry::stringY (string); }

    std::vector<Cell> playedCells() const
    {
        std::vector<Cell> cells;
        for (const auto& e : sent)
        {
            EXPECT_EQ (e.kind, UiEvent::playString);
            cells.push_back ({e.string, e.fret});
        }
        return cells;
    }
};

TEST_F (UiFretboard, IsFoundByItsIdAndTitle)
{
    EXPECT_EQ (findById<Fretboard> (view(), "fretboard"), &fretboard());
    EXPECT_EQ (fretboard().getTitle(), "Playable guitar fretboard");
    EXPECT_EQ (fretboard().getBounds(), juce::Rectangle<int> (24, 158, 1272, 250));
    EXPECT_TRUE (fretboard().getWantsKeyboardFocus());
}

TEST_F (UiFretboard, ClickPlaysTheCellAtThePickStrength)
{
    processor.setParameterFromUi ("velocity", 64.0f);
    sendMouse (fretboard(), Mouse::down, {60.0f, y (3)});
    sendMouse (fretboard(), Mouse::up, {60.0f, y (3)});
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].kind, UiEvent::playString);
    EXPECT_EQ (sent[0].string, 3);
    EXPECT_EQ (sent[0].fret, 0);
    EXPECT_FLOAT_EQ (sent[0].velocity, 64.0f / 127.0f);
}

// Dragging along the neck plays each newly entered cell once, like a slide of separate notes.
TEST_F (UiFretboard, DragAlongTheNeckPlaysEachNewCellOnce)
{
    sendMouse (fretboard(), Mouse::down, {noteAt (1), y (3)});
    sendMouse (fretboard(), Mouse::drag, {noteAt (1) + 5.0f, y (3) + 3.0f});
    sendMouse (fretboard(), Mouse::drag, {noteAt (2), y (3)});
    sendMouse (fretboard(), Mouse::drag, {125.0f, y (3)}); // the gap before the nut plays nothing
    sendMouse (fretboard(), Mouse::drag, {noteAt (2), y (4)});
    sendMouse (fretboard(), Mouse::up, {noteAt (2), y (4)});
    const std::vector<Cell> expected{{3, 1}, {3, 2}, {4, 2}};
    EXPECT_EQ (playedCells(), expected);
}

TEST_F (UiFretboard, NothingPlaysBehindTheCapoOrOffTheStrings)
{
    processor.setParameterFromUi ("capo", 3.0f);
    const auto behind = (fretboard().geometry().fretX (2) + fretboard().geometry().fretX (3)) / 2.0f;
    for (const auto position : {juce::Point<float> (behind, y (3)), juce::Point<float> (125.0f, y (3)),
                                juce::Point<float> (400.0f, 20.0f), juce::Point<float> (400.0f, 240.0f)})
    {
        sendMouse (fretboard(), Mouse::down, position);
        sendMouse (fretboard(), Mouse::up, position);
    }
    EXPECT_TRUE (sent.empty());

    sendMouse (fretboard(), Mouse::down, {noteAt (4), y (3)});
    const std::vector<Cell> expected{{3, 4}};
    EXPECT_EQ (playedCells(), expected);
}

// A drag through the STRUM pad sounds each enabled string of the chord once, in the order the pointer crosses
// them, at the chord's frets; coming back in the same gesture sounds nothing more.
TEST_F (UiFretboard, StrumPadPlaysChordStringsInCrossingOrderOnce)
{
    processor.setParameterFromUi ("stringG", 0.0f);
    const auto shape = processor.currentChordShape();

    struct Direction
    {
        const char* name;
        int from, to;
    };
    for (const auto d : {Direction{"down the strings (low E first)", 0, 5}, Direction{"up the strings", 5, 0}})
    {
        SCOPED_TRACE (d.name);
        sent.clear();
        std::vector<Cell> expected;
        for (int s = d.from;; s += d.to > d.from ? 1 : -1)
        {
            if (shape.frets[s] >= 0 && s != 3)
                expected.push_back ({s, shape.frets[s]});
            if (s == d.to)
                break;
        }
        ASSERT_GE (expected.size(), 3u);

        sendMouse (fretboard(), Mouse::down, {padX(), y (d.from)});
        sendMouse (fretboard(), Mouse::drag, {padX(), y (d.to)}); // one fast move crosses every string
        sendMouse (fretboard(), Mouse::drag, {padX(), y (d.from)});
        sendMouse (fretboard(), Mouse::drag, {padX(), y (d.to)});
        sendMouse (fretboard(), Mouse::up, {padX(), y (d.to)});
        EXPECT_EQ (playedCells(), expected);
    }
}

TEST_F (UiFretboard, StrumSkipsMutedStrings)
{
    // A chord with a muted string: find one among the first voicings of C major.
    ChordShape shape;
    for (int voicing = 0; voicing < 12; ++voicing)
    {
        processor.setParameterFromUi ("voicing", (float)voicing);
        shape = processor.currentChordShape();
        if (shape.frets[0] < 0 || shape.frets[5] < 0)
            break;
    }
    ASSERT_TRUE (shape.frets[0] < 0 || shape.frets[5] < 0) << "no C major voicing with a muted outer string";

    sendMouse (fretboard(), Mouse::down, {padX(), y (0)});
    sendMouse (fretboard(), Mouse::drag, {padX(), y (5)});
    for (const auto& cell : playedCells())
        EXPECT_GE (shape.frets[cell.string], 0) << "string " << cell.string;
    EXPECT_EQ ((int)sent.size(), shape.soundingStrings());
}

TEST_F (UiFretboard, PressOnTheNeckDraggedIntoThePadStaysAClick)
{
    sendMouse (fretboard(), Mouse::down, {noteAt (5), y (0)});
    sendMouse (fretboard(), Mouse::drag, {padX(), y (0)});
    sendMouse (fretboard(), Mouse::drag, {padX(), y (5)});
    sendMouse (fretboard(), Mouse::up, {padX(), y (5)});
    const std::vector<Cell> expected{{0, 5}};
    EXPECT_EQ (playedCells(), expected);
}

TEST_F (UiFretboard, HoverTracksTheCellUnderThePointer)
{
    sendMouse (fretboard(), Mouse::move, {noteAt (7), y (1)});
    EXPECT_EQ (fretboard().getHoverCell(), (Cell{1, 7}));
    sendMouse (fretboard(), Mouse::move, {125.0f, y (1)});
    EXPECT_FALSE (fretboard().getHoverCell().isValid());
    sendMouse (fretboard(), Mouse::move, {60.0f, y (5)});
    EXPECT_EQ (fretboard().getHoverCell(), (Cell{5, 0}));
    sendMouse (fretboard(), Mouse::exit, {60.0f, y (5)});
    EXPECT_FALSE (fretboard().getHoverCell().isValid());
}

// The click travels through the editor queue to the audio thread and sounds at the next block.
TEST_F (UiFretboard, ClickedNoteSoundsOnTheAudioThread)
{
    sendMouse (fretboard(), Mouse::down, {noteAt (5), y (2)});
    sendMouse (fretboard(), Mouse::up, {noteAt (5), y (2)});
    renderBlock();
    EXPECT_EQ (processor.getDisplayFret (2), 5);
    EXPECT_EQ (processor.getVoiceCount(), 1);
}

// What the board shows is read from the processor: a sounding string gets its ring, the capo its bar and shade.
TEST_F (UiFretboard, PaintsWhatTheProcessorReports)
{
    const auto render = [this]
    {
        juce::Image image (juce::Image::RGB, fretboard().getWidth(), fretboard().getHeight(), true);
        juce::Graphics g (image);
        fretboard().paintEntireComponent (g, false);
        return image;
    };

    const auto idle = render();
    processor.setParameterFromUi ("capo", 5.0f);
    const auto withCapo = render();
    const auto capoX = juce::roundToInt (fretboard().geometry().fretX (5)) - 7;
    // The bar is light metal where the board was dark wood between the strings.
    EXPECT_GT (withCapo.getPixelAt (capoX, 40).getBrightness(), idle.getPixelAt (capoX, 40).getBrightness() + 0.2f);
    // Behind the capo the neck is shaded.
    const auto behind = juce::roundToInt ((fretboard().geometry().fretX (2) + fretboard().geometry().fretX (3)) / 2.0f);
    EXPECT_LT (withCapo.getPixelAt (behind, 69).getBrightness(), idle.getPixelAt (behind, 69).getBrightness());
}
} // namespace
} // namespace corvella::uitest

namespace corvella::uitest
{
namespace
{
// The open-strings column marks only what happens at the nut: a lit "0" for a string the chord sounds open, a dim
// "x" for a muted one, and nothing beside a fretted string (its dot on the neck says it all).
TEST_F (UiFretboard, OpenColumnMarksOnlyOpenAndMutedStrings)
{
    const auto& chords = processor.getChordLibrary();
    int major = -1;
    for (int q = 0; q < chords.getNumQualities() && major < 0; ++q)
        if (chords.qualitySuffix (q).isEmpty())
            major = q;
    const StringSetup standard;
    int openC = -1;
    for (int k = 0; k < chords.playableShapeCount (0, major, -1, standard) && openC < 0; ++k)
    {
        const auto shape = chords.selectShape (0, major, k, -1, standard);
        if (std::equal (std::begin (shape.frets), std::end (shape.frets), std::begin ({-1, 3, 2, 0, 1, 0})))
            openC = k;
    }
    ASSERT_GE (openC, 0) << "the open C grip x32010";
    processor.setParameterFromUi ("root", 0.0f);
    processor.setParameterFromUi ("quality", static_cast<float> (major));
    processor.setParameterFromUi ("voicing", static_cast<float> (openC));

    juce::Image image (juce::Image::RGB, fretboard().getWidth(), fretboard().getHeight(), true);
    {
        juce::Graphics g (image);
        fretboard().paintEntireComponent (g, false);
    }
    // A point inside the marker box, clear of its letter.
    const auto markerPixel = [&image] (int string)
    {
        return image.getPixelAt (juce::roundToInt (FretboardGeometry::openColumnX) - 13,
                                 juce::roundToInt (FretboardGeometry::stringY (string)) + 5);
    };
    const juce::Colour panel (0xff0f1214), mutedMarker (0xff242a2e), green (0xffa5c6bd);
    EXPECT_EQ (markerPixel (0), mutedMarker); // low E muted
    for (const auto fretted : {1, 2, 4})      // A, D and B strings fretted
        EXPECT_EQ (markerPixel (fretted), panel) << "string " << fretted;
    EXPECT_EQ (markerPixel (3), green); // open G, not the root
    EXPECT_EQ (markerPixel (5), green); // open high E

    // Switched off, the open G is marked as not sounding.
    processor.setParameterFromUi ("stringG", 0.0f);
    {
        juce::Graphics g (image);
        fretboard().paintEntireComponent (g, false);
    }
    EXPECT_EQ (markerPixel (3), mutedMarker);
}
} // namespace
} // namespace corvella::uitest

namespace corvella::uitest
{
namespace
{
// Reached with Tab the fretboard is played from the keyboard: the arrows move the cursor over the cells (never
// behind the capo or past the last fret) and Return plays the cell under it. After a click on it the arrows stay
// the playing keys.
TEST_F (UiFretboard, ArrowsMoveTheCursorAndReturnPlaysIt)
{
    recordEvents();
    processor.setParameterFromUi ("capo", 2.0f);
    const auto press = [this] (int code) { return fretboard().keyPressed (juce::KeyPress (code)); };

    sendMouse (fretboard(), Mouse::down, {60.0f, 112.0f});
    sendMouse (fretboard(), Mouse::up, {60.0f, 112.0f});
    EXPECT_FALSE (press (juce::KeyPress::upKey)) << "after a click Up is the strum-up key";
    sent.clear();
    fretboard().focusGained (juce::Component::focusChangedByTabKey);

    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_TRUE (press (juce::KeyPress::upKey));
    EXPECT_EQ (fretboard().getHoverCell(), (Cell{4, 4}));
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].kind, UiEvent::playString);
    EXPECT_EQ (sent[0].string, 4);
    EXPECT_EQ (sent[0].fret, 4);

    for (int i = 0; i < 10; ++i)
        press (juce::KeyPress::leftKey);
    for (int i = 0; i < 10; ++i)
        press (juce::KeyPress::downKey);
    EXPECT_EQ (fretboard().getHoverCell(), (Cell{0, 2})) << "stops at the capo and the low E";
    for (int i = 0; i < 30; ++i)
        press (juce::KeyPress::rightKey);
    EXPECT_EQ (fretboard().getHoverCell().fret, fretboard().geometry().frets);

    EXPECT_FALSE (fretboard().keyPressed (juce::KeyPress (juce::KeyPress::spaceKey))) << "Space still strums";
}
} // namespace
} // namespace corvella::uitest
