/*
 * Builds the window around one instrument view that stays at its design size; a resize reaches it
 * as a new scale transform, not as new bounds.
 */
#include "ui/CorvellaEditor.h"

#include "plugin/CorvellaProcessor.h"

namespace corvella
{
namespace
{
constexpr int tooltipDelayMs = 650;
}

CorvellaEditor::CorvellaEditor (CorvellaProcessor& owner)
    : juce::AudioProcessorEditor (owner)
    , view (owner)
    , tooltips (this, tooltipDelayMs)
{
    addAndMakeVisible (view);
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    if (auto* aspect = getConstrainer())
        aspect->setFixedAspectRatio (static_cast<double> (designWidth) / static_cast<double> (designHeight));
    // setSize calls resized at once, which gives the view its first bounds and transform.
    setSize (designWidth, designHeight);
}

CorvellaEditor::~CorvellaEditor() = default;

void CorvellaEditor::resized()
{
    view.setBounds (0, 0, designWidth, designHeight);
    // Separate factors fill the window even if the ratio is off; at 1848 x 1190 both are 1.4.
    view.setTransform (
        juce::AffineTransform::scale (static_cast<float> (getWidth()) / static_cast<float> (designWidth),
                                      static_cast<float> (getHeight()) / static_cast<float> (designHeight)));
}
bool CorvellaEditor::keyPressed (const juce::KeyPress& key)
{
    return view.keyPressed (key);
}
} // namespace corvella
