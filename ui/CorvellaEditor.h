#pragma once

#include "ui/InstrumentView.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvella
{
class CorvellaProcessor;

/**
    The plug-in window: one instrument view laid out at 1320 x 850 design units and scaled to whatever size the
    host gives the window (1100 x 708 up to 1848 x 1190, aspect ratio kept where the host honours the
    constrainer). Holds no interface state: a reopened window reads everything back from the processor.

    Message thread only.
*/
class CorvellaEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = InstrumentView::designWidth;
    static constexpr int designHeight = InstrumentView::designHeight;
    static constexpr int minimumWidth = 1100, minimumHeight = 708;
    static constexpr int maximumWidth = 1848, maximumHeight = 1190;

    explicit CorvellaEditor (CorvellaProcessor& owner);
    ~CorvellaEditor() override;

    void resized() override;
    /** Keys that reach the window while nothing inside has the focus are the instrument view's playing keys. */
    bool keyPressed (const juce::KeyPress&) override;

    InstrumentView& getView() noexcept { return view; }

private:
    InstrumentView view;
    juce::TooltipWindow tooltips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvellaEditor)
};
} // namespace corvella
