#include "tools/chordgen/GripRules.h"

#include <gtest/gtest.h>

#include <vector>

using corvella::chordgen::fitHand;
using corvella::chordgen::Grip;

namespace
{
/** A grip as chord books print it, one character per string. */
Grip gripOf (const char* text)
{
    Grip grip{};
    for (size_t i = 0; i < 6; ++i)
        grip[i] = text[i] == 'x' ? -1 : text[i] - '0';
    return grip;
}
} // namespace

TEST (HarmonyChordHandModel, FingeringsOfKnownGrips)
{
    struct Case
    {
        const char* grip;
        bool playable;
        bool thumb;
        int fingers; // a barre counts once, the thumb not at all
        int barres;
    };
    const std::vector<Case> cases{
        {"x32010", true, false, 3, 0},  // open C
        {"x02220", true, false, 1, 1},  // open A under one barre
        {"133211", true, false, 3, 2},  // E-form: index barre, ring across the A and D strings
        {"x13331", true, false, 2, 2},  // A-form: index barre, ring barre on top
        {"xx3211", true, false, 3, 1},  // small F: the index barres the top two strings
        {"x32333", true, false, 3, 1},  // ninth: ring barre over the top three strings
        {"x3x355", true, false, 3, 1},  // thirteenth shell, D string deadened by the A-string finger
        {"2x221x", true, false, 3, 1},  // half-diminished shell
        {"8x898x", true, false, 2, 1},  // dominant seventh shell: the index lies across E to B
        {"x7678x", true, false, 4, 0},  // sharp-nine grip
        {"5x5656", true, false, 3, 1},  // flat-nine grip: the index lies across the deadened A string
        {"3x0003", true, false, 2, 0},  // G with the A string deadened by the bass finger
        {"0x2220", true, false, 1, 1},  // the D-string finger deadens the A string
        {"x3x010", true, false, 2, 0},  // the A-string finger deadens the D string
        {"130211", true, true, 3, 1},   // the open D string stops the barre: the thumb takes the low F
        {"103211", false, false, 0, 0}, // the same, but the open A string cannot ring under the thumb
        {"x32313", false, false, 0, 0}, // five fingers and no low string for the thumb
        {"14x4x4", false, false, 0, 0}, // three fingers three frets above the index
        {"3x5655", false, false, 0, 0}, // the thumb cannot reach two frets behind the hand
        {"0xx220", false, false, 0, 0}, // nothing deadens the D string
        {"x12345", false, false, 0, 0}, // a stretch of four frets
        {"xx0xx0", false, false, 0, 0}, // two strings
        {"000000", true, false, 0, 0},
    };
    for (const auto& c : cases)
    {
        const auto fit = fitHand (gripOf (c.grip));
        EXPECT_EQ (fit.playable, c.playable) << c.grip;
        if (!c.playable)
            continue;
        EXPECT_EQ (fit.thumb, c.thumb) << c.grip;
        EXPECT_EQ (fit.fingers, c.fingers) << c.grip;
        EXPECT_EQ (fit.barres, c.barres) << c.grip;
    }
}

TEST (HarmonyChordHandModel, MeasuresOfAGrip)
{
    const auto barre = fitHand ({8, 10, 10, 9, 8, 8});
    EXPECT_EQ (barre.position, 8);
    EXPECT_EQ (barre.stretch, 2);
    EXPECT_EQ (barre.damped, 0);
    const auto shell = fitHand (gripOf ("x3x355"));
    EXPECT_EQ (shell.position, 3);
    EXPECT_EQ (shell.stretch, 2);
    EXPECT_EQ (shell.damped, 1);
    EXPECT_EQ (fitHand (gripOf ("x02220")).position, 2);
    EXPECT_EQ (fitHand (gripOf ("000000")).position, 0);
}

TEST (HarmonyChordHandModel, NeckLimits)
{
    EXPECT_FALSE (fitHand ({-1, -1, 19, 17, 17, 17}).playable); // inner strings end at fret 18
    EXPECT_TRUE (fitHand ({19, 17, 17, 17, -1, -1}).playable);
    EXPECT_FALSE (fitHand ({20, -1, -1, 0, 0, 0}).playable);
    EXPECT_FALSE (fitHand ({-2, 0, 0, 0, 0, 0}).playable);
}
