#pragma once

#include "plugin/UiEvent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace corvella
{
class CorvellaProcessor;

/**
    Where everything lies on the drawn neck, in the fretboard's own units: fret wires spaced by the
    equal-tempered rule and stretched so the last fret lands 111 units before the right edge, six strings
    29 units apart (high E on top), the open-strings column at the left and the capo.
*/
struct FretboardGeometry
{
    /** A playable cell: a string 0 (low E) ... 5 (high E) and a fret counted from the nut, or none (-1, -1). */
    struct Cell
    {
        int string = -1;
        int fret = -1;

        bool isValid() const noexcept { return string >= 0 && fret >= 0; }
        bool operator== (const Cell& other) const noexcept { return string == other.string && fret == other.fret; }
        bool operator!= (const Cell& other) const noexcept { return !(*this == other); }
    };

    static constexpr float nutX = 146.0f;
    static constexpr float openColumnX = 82.0f; // notes played at the capo are drawn here
    static constexpr float topRow = 39.0f, bottomRow = 214.0f;

    float width = 1272.0f;
    int frets = 19; // 19 nylon, 20 steel
    int capo = 0;

    static int fretCountFor (bool steel) noexcept { return steel ? 20 : 19; }

    /** x of fret wire n (0 = the nut). */
    float fretX (int n) const noexcept;
    /** y of string s: the high E lies at 54, the low E at 199. */
    static float stringY (int s) noexcept;
    /** x where a note on fret f is drawn: the open column for the capo fret, else midway between its wires. */
    float noteX (int fret) const noexcept;
    /** The string nearest to y, clamped to 0...5. */
    static int nearestString (float y) noexcept;
    /** The cell under a point, or none outside the strings, between the open column and the nut, beyond the
        last fret or behind the capo. */
    Cell hitTest (juce::Point<float> position) const noexcept;
    /** True when a press at x began inside (or just beside) the STRUM pad. */
    bool inStrumPad (float x) const noexcept { return x > fretX (frets) + 26.0f; }
};

/**
    The playable picture of the neck: the guitar's own neck photograph (frets, inlays, binding), the strings in the current tuning, the capo,
    the current chord shape with its notes, the strings sounding now, and the STRUM pad.

    A click plays the cell under the pointer; dragging along the neck plays each newly entered cell once. A press
    in the STRUM pad starts a strum: dragging across the strings plays each enabled string of the chord once, in
    the order the pointer crosses them. Every note goes to the audio thread as one editor event.

    Message thread only. Everything shown is read from the processor when painting; the instrument view decides
    when to repaint.
*/
class Fretboard : public juce::Component
{
public:
    explicit Fretboard (CorvellaProcessor& processor);

    /** The geometry for the current width, guitar and capo. */
    FretboardGeometry geometry() const noexcept;
    /** The cell under the mouse, or none. */
    FretboardGeometry::Cell getHoverCell() const noexcept { return hover; }

    /** Called after each note is sent to the audio thread, with the event and whether the queue took it. */
    std::function<void (const UiEvent&, bool queued)> onUiEvent;

    /** What the open-strings column shows for a string: a lit "0" when the chord sounds it open (at the capo), a
        muted "x" when the chord mutes it or it is switched off while open, nothing when it is fretted. */
    enum class OpenMarker
    {
        none,
        open,
        muted
    };
    static OpenMarker openMarkerFor (int shapeFret, int capo, bool switchOn) noexcept;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** Reached with Tab, the arrows move a cursor over the cells (left/right along the neck, up/down across the
        strings, up towards the high E), shown as the hover outline, and Return plays the cell under it. After a
        click the keys stay the playing keys (Up strums up). */
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

private:
    void handleGesturePosition (juce::Point<float> position);
    void strumTowards (float y);
    void playNote (int string, int fret);

    CorvellaProcessor& processor;
    juce::Image nylonNeck, steelNeck;
    FretboardGeometry::Cell hover;
    int lastString = -1;
    int lastFret = 0;
    int strumMask = 0;
    bool strumMode = false;
    bool keyboardCursor = false; // the focus came by Tab: the arrows move the cursor

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fretboard)
};
} // namespace corvella
