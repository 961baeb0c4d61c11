#pragma once

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvella::test
{
/** Held by a test that puts a window on the desktop and needs it to keep the keyboard focus. The X server has one
    input focus for every program on a display, so test programs sharing one (ctest -j under a single xvfb-run)
    would take it from each other in the middle of a test; holding this they take turns instead. Take it before the
    window goes on the desktop and let it go after the window is off it (a fixture member does both). */
class ScopedDesktopFocus
{
public:
    ScopedDesktopFocus()
    {
        if (!lock.enter (300000))
            ADD_FAILURE() << "another test program kept the desktop's keyboard focus for five minutes";
    }

private:
    static juce::String lockName()
    {
        const auto* display = std::getenv ("DISPLAY");
        return "corvella-tests-desktop-focus-" + juce::String (display != nullptr ? display : "none");
    }

    juce::InterProcessLock lock{lockName()};
};
} // namespace corvella::test
