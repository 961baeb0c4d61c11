/*
 * Draws the neck and turns mouse and key input into playString events, with one FretboardGeometry
 * mapping strings and frets to coordinates and back. paint reads tuning, chord shape, string
 * switches and sounding frets from the processor each time; the component itself holds just the
 * hovered cell and the state of the current gesture. A press decides between strumming and picking
 * for the whole drag, and both, like the Return key, end in playNote. Frets are counted from the
 * nut even with a capo on, so the capo's own fret stands for the open string.
 */
#include "ui/Fretboard.h"

#include "harmony/ChordLibrary.h"
#include "params/ParameterTable.h"
#include "plugin/CorvellaProcessor.h"
#include "ui/CorvellaLook.h"
#include "ui/Palette.h"
#include "ui/ShownChord.h"

#include "CorvellaBinaryData.h"

#include <cmath>

namespace corvella
{
namespace
{
const juce::Colour gold{0xffe2b579};
const juce::Colour green{0xffa5c6bd};
const juce::Colour grey{0xffaeb4b6};
const juce::Colour light{0xfff0eade};

juce::Font font (float height, bool bold)
{
    return CorvellaLook::interfaceFont (height, bold);
}
} // namespace

//==============================================================================
float FretboardGeometry::fretX (int n) const noexcept
{
    // Equal-tempered spacing: each fret shortens the string by a factor of 2^(-1/12), and dividing
    // by the last fret's value scales the result to 0...1. Fret 0 lands on nutX and the last fret
    // at nutX + width - 257, which is 1015 units from the nut at a width of 1272. frets must be
    // above zero.
    const auto position = (1.0f - std::pow (2.0f, -static_cast<float> (n) / 12.0f)) /
                          (1.0f - std::pow (2.0f, -static_cast<float> (frets) / 12.0f));
    return nutX + (width - 257.0f) * position;
}

float FretboardGeometry::stringY (int s) noexcept
{
    // String 5 is the top row at 54 and string 0 the bottom row at 199, so a higher index lies
    // higher on screen.
    return static_cast<float> (5 - s) * 29.0f + 54.0f;
}

float FretboardGeometry::noteX (int fret) const noexcept
{
    // The capo's fret, or fret 0 without one, is the open string and belongs in the column left of
    // the neck; other notes sit midway between their two wires.
    if (fret == capo)
        return openColumnX;
    return (fretX (fret - 1) + fretX (fret)) / 2.0f;
}

int FretboardGeometry::nearestString (float y) noexcept
{
    // Inverts stringY by rounding to the closest row: y = 100 gives 46 / 29 = 1.59, rounded to 2,
    // hence string 3, whose line is at 112. Clamping covers positions beyond the outer strings.
    return juce::jlimit (0, 5, 5 - static_cast<int> (std::round ((y - 54.0f) / 29.0f)));
}

FretboardGeometry::Cell FretboardGeometry::hitTest (juce::Point<float> position) const noexcept
{
    const auto x = position.x, y = position.y;
    if (y < topRow || y > bottomRow)
        return {};

    const auto s = nearestString (y);
    if (x >= 2.0f && x <= 112.0f)
        return {s, capo};

    if (x >= 134.0f && x <= fretX (frets) + 10.0f)
    {
        int i = 0;
        // Stops at the first wire at or beyond x, so the space between wires i - 1 and i is fret
        // i. The test after it rejects positions behind the capo: with a capo at 3, a point
        // between wires 2 and 3 also gives i = 3, and only the comparison with fretX (3) turns it
        // away.
        while (i < frets && fretX (i) < x)
            ++i;
        if (i >= capo && (capo <= 0 || x >= fretX (capo)))
            return {s, i};
    }
    return {};
}

Fretboard::OpenMarker Fretboard::openMarkerFor (int shapeFret, int capo, bool switchOn) noexcept
{
    if (shapeFret < 0)
        return OpenMarker::muted;
    // Shape frets count from the nut, so with a capo at 2 a shape fret of 2 is open, 4 is fretted
    // and gets no marker, and a negative one is muted.
    if (shapeFret > capo)
        return OpenMarker::none;
    return switchOn ? OpenMarker::open : OpenMarker::muted;
}

//==============================================================================
Fretboard::Fretboard (CorvellaProcessor& p)
    : processor (p)
    , nylonNeck (
          juce::ImageCache::getFromMemory (CorvellaBinaryData::neck_nylon_png, CorvellaBinaryData::neck_nylon_pngSize))
    , steelNeck (juce::ImageCache::getFromMemory (CorvellaBinaryData::neck_studio_png,
                                                  CorvellaBinaryData::neck_studio_pngSize))
{
    setComponentID ("fretboard");
    setTitle ("Playable guitar fretboard");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

FretboardGeometry Fretboard::geometry() const noexcept
{
    // Built anew on each call from the current width, mode and capo, so hit testing follows a
    // parameter change without a separate update step.
    FretboardGeometry g;
    g.width = static_cast<float> (getWidth());
    g.frets = FretboardGeometry::fretCountFor (processor.getParameterValue (params::id (params::mode)) > 0.5f);
    g.capo = static_cast<int> (processor.getParameterValue (params::id (params::capo)));
    return g;
}

void Fretboard::paint (juce::Graphics& g)
{
    const auto steel = processor.getParameterValue (params::id (params::mode)) > 0.5f;
    const auto setup = processor.readTuning();
    const auto shape = processor.currentChordShape();
    const auto root = shownChordRoot (processor);
    const auto speller = shownChordSpeller (processor);
    const auto c = setup.capo;

    auto geo = geometry();
    // The capo from readTuning replaces the one geometry read separately, so note names, markers
    // and positions agree within a frame.
    geo.capo = c;
    const auto w = geo.width;
    const auto frets = geo.frets;

    // The photograph of this guitar's neck, with its fret wires, dots and binding, cropped top and bottom by the
    // component. The wires in it sit where this geometry puts them at the view's width of 1272.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (steel ? steelNeck : nylonNeck, juce::Rectangle<float> (112.0f, -89.0f, w - 92.0f, 440.0f),
                 juce::RectanglePlacement::stretchToFit);

    // Open-strings panel and the bottom band under the fret numbers.
    const juce::Rectangle<float> openPanel (2.0f, 33.0f, 109.0f, 187.0f);
    g.setColour (juce::Colour (0xff0f1214));
    g.fillRoundedRectangle (openPanel, 8.0f);
    g.setColour (juce::Colour (0xff40464a));
    g.drawRoundedRectangle (openPanel, 8.0f, 1.0f);
    g.setColour (juce::Colour (0xff16191b).withAlpha (0.94f));
    g.fillRect (juce::Rectangle<float> (122.0f, 225.0f, w - 122.0f, 25.0f));
    g.setColour (grey);
    g.setFont (font (12.0f, true));
    g.drawText ("OPEN STRINGS", juce::Rectangle<float> (4.0f, 6.0f, 108.0f, 20.0f), juce::Justification::centred, true);

    // Fret numbers.
    g.setFont (font (12.0f, false));
    g.setColour (grey);
    // The midpoint is worked out here rather than taken from noteX, which would send the capo
    // fret's number to the open-strings column.
    for (int n = 1; n <= frets; ++n)
        g.drawText (
            juce::String (n),
            juce::Rectangle<int> (static_cast<int> ((geo.fretX (n - 1) + geo.fretX (n)) / 2.0f) - 14, 229, 28, 20),
            juce::Justification::centred, true);

    const auto x0 = geo.fretX (0);
    for (int s = 0; s < 6; ++s)
    {
        const auto y = FretboardGeometry::stringY (s);
        const auto wound = s <= 2;
        // Thickness falls from 1.7 for string 0 through 1.4 to 1.1 for string 2; the plain strings
        // share 0.75.
        const auto t = wound ? static_cast<float> (2 - s) * 0.3f + 1.1f : 0.75f;
        const auto base = juce::Colour (steel ? (wound ? 0xffc4a06a : 0xffd8dadd) : (wound ? 0xffbdac8a : 0xffece3cd));

        // Four passes from back to front: offset shadow, darker edge, string colour, thin
        // highlight. Changing their order would hide the finer lines.
        g.setColour (juce::Colours::black.withAlpha (0.58f));
        g.drawLine (x0, y + 2.0f, w, y + 2.0f, t + 1.0f);
        g.setColour (base.darker (0.3f));
        g.drawLine (x0, y, w, y, t + 0.6f);
        g.setColour (base);
        g.drawLine (x0, y - 0.35f, w, y - 0.35f, t);
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        g.drawLine (x0, y - 0.8f, w, y - 0.8f, 0.35f);

        if (wound)
        {
            // The winding: one short slanted stroke every 3.2 units, stroked as one path.
            juce::Path winding;
            for (auto x = x0 + 1.0f; x < w; x += 3.2f)
                winding.addLineSegment (juce::Line<float> (x, y - 0.7f, x + 0.5f, y + 0.6f), 0.4f);
            g.setColour (juce::Colours::black.withAlpha (0.25f));
            g.fillPath (winding);
        }

        // The unfretted string's note number. Adding the capo gives what it sounds when played
        // open: 40 with a capo at 2 is 42. root is compared with the note modulo 12, so octaves do
        // not matter.
        const auto open = setup.tuning[s];
        const auto switchOn = processor.isChordStringEnabled (s);
        const auto shapeFret = shape.frets[s];

        g.setColour (light);
        g.setFont (font (14.0f, true));
        g.drawText (speller.nameWithOctave (c + open), juce::Rectangle<int> (12, static_cast<int> (y) - 11, 42, 22),
                    juce::Justification::centredLeft, true);

        // The open column marks only what happens at the nut (or capo): "0" lit for a string the chord sounds
        // open, a dim "x" for a muted string or an open one switched off; a fretted string shows its dot alone.
        if (const auto marker = openMarkerFor (shapeFret, c, switchOn); marker != OpenMarker::none)
        {
            const auto openX = geo.noteX (c);
            const auto lit = marker == OpenMarker::open;
            g.setColour (lit ? ((c + open) % 12 == root ? gold : green) : juce::Colour (0xff242a2e));
            g.fillRoundedRectangle (juce::Rectangle<float> (openX - 17.0f, y - 10.0f, 34.0f, 20.0f), 6.0f);
            g.setColour (lit ? juce::Colour (0xff111517) : grey);
            g.setFont (font (13.0f, true));
            g.drawText (lit ? "0" : "x",
                        juce::Rectangle<int> (static_cast<int> (openX) - 15, static_cast<int> (y) - 10, 30, 20),
                        juce::Justification::centred, true);
        }

        // The exact complement of openMarkerFor's none case, so a string shows either a marker or
        // a dot. A switched-off fretted string keeps its dot, dimmed to 0.22, whereas a
        // switched-off open one turns into an "x".
        if (shapeFret > c)
        {
            const auto note = shapeFret + shape.tuning[s];
            const auto x = geo.noteX (shapeFret);
            g.setColour (juce::Colours::black.withAlpha (0.4f));
            g.fillEllipse (x - 11.0f, y - 9.0f, 23.0f, 23.0f);
            g.setColour ((note % 12 == root ? gold : green).withAlpha (switchOn ? 0.94f : 0.22f));
            g.fillEllipse (x - 10.5f, y - 10.5f, 21.0f, 21.0f);
            g.setColour (juce::Colour (0xff121716));
            g.setFont (font (12.0f, true));
            g.drawText (speller.name (note),
                        juce::Rectangle<int> (static_cast<int> (x) - 13, static_cast<int> (y) - 10, 26, 20),
                        juce::Justification::centred, true);
        }

        const auto sounding = processor.getDisplayFret (s);
        // Values outside capo to last fret draw nothing. A sounding open string equals the capo,
        // and noteX then puts the glow in the open column.
        if (sounding >= c && sounding <= frets)
        {
            const auto x = geo.noteX (sounding);
            g.setColour (juce::Colour (0xffffe1aa).withAlpha (0.16f));
            g.fillEllipse (x - 18.0f, y - 18.0f, 36.0f, 36.0f);
            g.setColour (juce::Colour (0xffffe6ba));
            g.drawRoundedRectangle (juce::Rectangle<float> (x - 15.0f, y - 12.0f, 30.0f, 24.0f), 7.0f, 1.5f);
        }
    }

    if (c > 0)
    {
        // Drawn after the strings so that the shade dims the unusable stretch from the nut and the
        // bar covers them. The bar spans x - 9 to x + 3, mostly behind the wire.
        const auto x = geo.fretX (c);
        g.setColour (juce::Colours::black.withAlpha (0.42f));
        g.fillRect (juce::Rectangle<float> (x0, 35.0f, x - x0 - 4.0f, 185.0f));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb2b9b8), x - 9.0f, 40.0f, juce::Colour (0xff323d40),
                                                 x + 3.0f, 40.0f, false));
        g.fillRoundedRectangle (juce::Rectangle<float> (x - 9.0f, 34.0f, 12.0f, 188.0f), 4.0f);
        g.setColour (light);
        g.setFont (font (12.0f, true));
        g.drawText ("CAPO " + juce::String (c), juce::Rectangle<int> (static_cast<int> (x) - 35, 4, 80, 21),
                    juce::Justification::centred, true);
    }

    if (hover.isValid())
    {
        const auto y = FretboardGeometry::stringY (hover.string);
        g.setColour (light.withAlpha (0.65f));
        g.drawRoundedRectangle (juce::Rectangle<float> (geo.noteX (hover.fret) - 15.0f, y - 12.0f, 30.0f, 24.0f), 7.0f,
                                1.0f);
        g.setColour (light);
        g.setFont (font (13.0f, false));
        g.drawText (speller.nameWithOctave (hover.fret + setup.tuning[hover.string]),
                    juce::Rectangle<int> (7, 230, 105, 19), juce::Justification::centred, true);
    }

    const auto padX = geo.fretX (frets);
    // Presses are tested by inStrumPad, not against this rectangle, so the two have to be changed
    // together.
    const juce::Rectangle<float> pad (padX + 28.0f, 37.0f, 57.0f, 181.0f);
    g.setColour (juce::Colour (0xff111719).withAlpha (0.5f));
    g.fillRoundedRectangle (pad, 7.0f);
    g.setColour (gold.withAlpha (0.4f));
    g.drawRoundedRectangle (pad, 7.0f, 1.0f);
    g.setColour (light);
    g.setFont (font (12.0f, true));
    g.drawText ("STRUM", juce::Rectangle<int> (static_cast<int> (padX + 28.0f) - 2, 6, 62, 20),
                juce::Justification::centred, true);
}

//==============================================================================
void Fretboard::mouseMove (const juce::MouseEvent& e)
{
    const auto cell = geometry().hitTest (e.position);
    if (cell != hover)
    {
        hover = cell;
        repaint();
    }
}

bool Fretboard::keyPressed (const juce::KeyPress& key)
{
    // Without a cursor from Tab focus the key is left unhandled, so JUCE can offer it to the
    // parent components.
    if (!keyboardCursor)
        return false;
    const auto geo = geometry();
    // With no cell marked yet, the cursor starts on string 3 at the open position.
    auto cell = hover.isValid() ? hover : FretboardGeometry::Cell{3, geo.capo};
    // Movement stops at the edges, and the key still counts as handled there. Return limits the
    // fret again because the capo may have moved since the cell was marked: a mark at fret 2 with
    // a capo now at 4 plays fret 4.
    if (key == juce::KeyPress::leftKey)
        cell.fret = juce::jmax (geo.capo, cell.fret - 1);
    else if (key == juce::KeyPress::rightKey)
        cell.fret = juce::jmin (geo.frets, cell.fret + 1);
    else if (key == juce::KeyPress::upKey)
        cell.string = juce::jmin (5, cell.string + 1);
    else if (key == juce::KeyPress::downKey)
        cell.string = juce::jmax (0, cell.string - 1);
    else if (key == juce::KeyPress::returnKey)
        playNote (cell.string, juce::jlimit (geo.capo, geo.frets, cell.fret));
    else
        return false;

    if (cell != hover)
    {
        hover = cell;
        repaint();
    }
    return true;
}

void Fretboard::focusGained (FocusChangeType cause)
{
    keyboardCursor = cause == focusChangedByTabKey;
}

void Fretboard::focusLost (FocusChangeType)
{
    keyboardCursor = false;
    // With the mouse over the board the marked cell belongs to the pointer and stays.
    if (hover.isValid() && !isMouseOver())
    {
        hover = {};
        repaint();
    }
}

void Fretboard::mouseExit (const juce::MouseEvent&)
{
    hover = {};
    repaint();
}

void Fretboard::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    // Needed as well as focusGained: when Tab has already given this component the focus, grabbing
    // it again reports no change and the keyboard cursor would stay on.
    keyboardCursor = false;
    // No string has index -1, so the first cell of a gesture sounds even if it equals the last one
    // of the previous gesture.
    lastString = -1;
    strumMask = 0;
    strumMode = geometry().inStrumPad (e.position.x);
    handleGesturePosition (e.position);
}

void Fretboard::mouseDrag (const juce::MouseEvent& e)
{
    handleGesturePosition (e.position);
}

void Fretboard::mouseUp (const juce::MouseEvent&)
{
    lastString = -1;
    strumMode = false;
}

void Fretboard::handleGesturePosition (juce::Point<float> position)
{
    if (strumMode)
    {
        strumTowards (position.y);
        return;
    }

    const auto cell = geometry().hitTest (position);
    // A note sounds on entering a cell, not on each drag event within it. Positions off the board
    // leave the last cell in place, so returning to that same cell stays silent.
    if (cell.isValid() && (cell.string != lastString || cell.fret != lastFret))
    {
        playNote (cell.string, cell.fret);
        lastString = cell.string;
        lastFret = cell.fret;
    }
}

void Fretboard::strumTowards (float y)
{
    if (y < FretboardGeometry::topRow || y > FretboardGeometry::bottomRow)
        return;

    const auto shape = processor.currentChordShape();
    const auto target = FretboardGeometry::nearestString (y);
    // A fast drag can skip rows between two events, so the loop walks from the last string to the
    // current one: from 0 to 3 it visits 0, 1, 2 and 3. On the first event start equals target and
    // one string is tried.
    const auto start = lastString < 0 ? target : lastString;
    const auto step = target >= start ? 1 : -1;
    for (auto s = start;; s += step)
    {
        const auto bit = 1 << s;
        // The mask lets a string sound once per press, even when the drag turns back. Muted and
        // switched-off strings are passed without setting their bit, so they can still sound later
        // in the gesture if the chord or switch changes.
        if ((strumMask & bit) == 0 && shape.frets[s] >= 0 && processor.isChordStringEnabled (s))
        {
            playNote (s, shape.frets[s]);
            strumMask |= bit;
        }
        // Tested after playing, so the target string itself is included.
        if (s == target)
            break;
    }
    lastString = target;
}

void Fretboard::playNote (int string, int fret)
{
    UiEvent event;
    event.kind = UiEvent::playString;
    event.string = string;
    event.fret = fret;
    event.velocity = processor.getParameterValue (params::id (params::velocity)) / 127.0f;
    // The listener is told of the event even when the push reports failure; queued carries that
    // result.
    const auto queued = processor.pushUiEvent (event);
    if (onUiEvent)
        onUiEvent (event, queued);
}
} // namespace corvella
