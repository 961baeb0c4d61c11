#include "tests/support/DesktopFocus.h"
#include "tests/support/PluginHost.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Palette.h"

namespace corvella::uitest
{
namespace
{
using UiEditor = EditorTest;

TEST_F (UiEditor, OpensAtDesignSizeResizableWithinLimits)
{
    EXPECT_EQ (editor->getWidth(), 1320);
    EXPECT_EQ (editor->getHeight(), 850);
    EXPECT_TRUE (editor->isResizable());
    ASSERT_NE (editor->getConstrainer(), nullptr);
    const auto& limits = *editor->getConstrainer();
    EXPECT_EQ (limits.getMinimumWidth(), 1100);
    EXPECT_EQ (limits.getMinimumHeight(), 708);
    EXPECT_EQ (limits.getMaximumWidth(), 1848);
    EXPECT_EQ (limits.getMaximumHeight(), 1190);
    EXPECT_DOUBLE_EQ (limits.getFixedAspectRatio(), 1320.0 / 850.0);
    EXPECT_TRUE (view().isVisible());
    EXPECT_EQ (view().getParentComponent(), editor.get());
}

// The view is always laid out at 1320 x 850 and only scaled, also when a host ignores the aspect ratio.
TEST_F (UiEditor, ScalesTheViewToTheWindow)
{
    struct Case
    {
        int width, height;
        float scaleX, scaleY;
    };
    for (const auto c : {Case{1100, 708, 1100.0f / 1320.0f, 708.0f / 850.0f}, Case{1500, 850, 1500.0f / 1320.0f, 1.0f},
                         Case{1848, 1190, 1.4f, 1.4f}, Case{1320, 850, 1.0f, 1.0f}})
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        editor->setSize (c.width, c.height);
        EXPECT_EQ (view().getBounds(), juce::Rectangle<int> (0, 0, 1320, 850));
        const auto t = view().getTransform();
        EXPECT_FLOAT_EQ (t.mat00, c.scaleX);
        EXPECT_FLOAT_EQ (t.mat11, c.scaleY);
        EXPECT_FLOAT_EQ (t.mat01, 0.0f);
        EXPECT_FLOAT_EQ (t.mat10, 0.0f);
        // A click in the window's bottom-right corner lands at the design's bottom-right corner.
        const auto corner = view().getLocalPoint (editor.get(), juce::Point<float> ((float)c.width, (float)c.height));
        EXPECT_NEAR (corner.x, 1320.0f, 0.01f);
        EXPECT_NEAR (corner.y, 850.0f, 0.01f);
    }
}

// Closing the window loses nothing: a new editor reads the page and every control back from the processor.
TEST_F (UiEditor, ReopenedEditorShowsTheProcessorsState)
{
    click (*findById<juce::Button> (view(), "performance-tuning"));
    processor.setParameterFromUi ("midiMode", 1.0f);
    processor.setParameterFromUi ("strum", 120.0f);
    editor.reset();

    editor = std::make_unique<CorvellaEditor> (processor);
    EXPECT_EQ (view().getPerformancePage(), 1);
    EXPECT_TRUE (findById<juce::Button> (view(), "performance-tuning")->getToggleState());
    EXPECT_EQ (findById<juce::ComboBox> (view(), "midi-mode")->getText(), "Chord keys");
    EXPECT_EQ (findById<juce::Slider> (view(), "strum")->getTextFromValue (120.0), "120 ms");
    EXPECT_DOUBLE_EQ (findById<juce::Slider> (view(), "strum")->getValue(), 120.0);
}

// While the window exists but is hidden (a minimised host window), polling does nothing; shown again, it catches up.
TEST_F (UiEditor, PollingPausesWhileTheWindowIsHidden)
{
    view().timerCallback();
    ASSERT_TRUE (findById<juce::Button> (view(), "nylon")->getToggleState());

    // Hosted the way the standalone app shows it: inside a top-level window of its own, which takes the display's
    // keyboard focus as it shows, so the tests that need that focus wait until it has gone.
    corvella::test::ScopedDesktopFocus desktopFocus;
    juce::DocumentWindow window ("Kalvo Corvella", Palette::ink, 0);
    window.setContentNonOwned (editor.get(), true);
    window.addToDesktop();
    window.setVisible (false);
    ASSERT_NE (editor->getPeer(), nullptr);

    processor.setParameterFromUi ("mode", 1.0f);
    view().timerCallback();
    EXPECT_TRUE (findById<juce::Button> (view(), "nylon")->getToggleState());

    window.setVisible (true);
    ASSERT_TRUE (view().isShowing());
    view().timerCallback();
    EXPECT_TRUE (findById<juce::Button> (view(), "steel")->getToggleState());
    EXPECT_FALSE (findById<juce::Button> (view(), "nylon")->getToggleState());
    window.clearContentComponent();
}

// A host that loads the built module and asks for its window gets the instrument at its design size.
TEST (UiEditorHosted, HostOpensTheWindowAtDesignSize)
{
    auto hosted = corvella::test::loadBuiltVst3();
    ASSERT_NE (hosted.instance, nullptr) << hosted.error;
    std::unique_ptr<juce::AudioProcessorEditor> window (hosted.instance->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getWidth(), 1320);
    EXPECT_EQ (window->getHeight(), 850);
    window.reset();
    hosted.instance->releaseResources();
}

// The processor hands hosts this editor, not a generic one.
TEST (UiEditorHost, ProcessorCreatesTheInstrumentEditor)
{
    corvella::testing::TemporaryFolder presets;
    CorvellaProcessor processor (presets.get().getFullPathName());
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditorIfNeeded());
    EXPECT_NE (dynamic_cast<CorvellaEditor*> (created.get()), nullptr);
}
} // namespace
} // namespace corvella::uitest
