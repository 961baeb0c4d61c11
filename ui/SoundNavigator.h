#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/**
    The row of sound buttons above the preset bar's combo box: "<" and ">" step through the sounds the combo box
    lists (wrapping around, skipping the project entry), "Find sound" opens a search panel over them.

    The navigator only drives the combo box: choosing a sound is always a selection in the box, whose own change
    callback loads it. Message thread only.
*/
class SoundNavigator : public juce::Component
{
public:
    /** Item ID of the current user preset that is not in the presets folder; never stepped to or searched. */
    static constexpr int projectItemId = 999;
    /** Item IDs from here on are saved presets; below are factory sounds. */
    static constexpr int firstUserItemId = 1000;

    explicit SoundNavigator (juce::ComboBox& sounds);
    ~SoundNavigator() override;

    void resized() override;

    /** Selects the previous (-1) or next (+1) sound of the combo box with an asynchronous change notification.
        Nothing selected: +1 selects the first sound, -1 the last. */
    void stepSound (int direction);

    /** Opens the search panel in a call-out box pointing at the navigator, inside the enclosing editor, with the
        keyboard focus in its filter field. Also bound to Ctrl+F. */
    void openSearch();

    /** The search panel while it is open, else nullptr. */
    class Results;
    Results* getOpenResults() const noexcept;

    /**
        The search panel: a filter field, the sounds whose "factory ..." or "saved user ..." text holds every
        typed word, and a hint. Enter (or a click on a row) selects the chosen sound in the combo box and closes
        the panel; Escape closes it.
    */
    class Results : public juce::Component, public juce::ListBoxModel
    {
    public:
        static constexpr int panelWidth = 350, panelHeight = 294;

        explicit Results (juce::ComboBox& sounds);
        ~Results() override;

        /** Rebuilds the rows from the combo box for the filter's words; selects the current sound's row, or the
            first. */
        void refilter();
        /** Closes the panel and selects the chosen row's sound in the combo box, if it is still listed there. */
        void loadSelected();

        /** The filter field, with the arrow, Return and Escape keys of the panel. */
        class Filter : public juce::TextEditor
        {
        public:
            explicit Filter (Results& owner);
            bool keyPressed (const juce::KeyPress&) override;

        private:
            Results& results;
        };

        struct Row
        {
            int itemId;
            juce::String text;
        };
        const std::vector<Row>& getRows() const noexcept { return rows; }
        Filter& getFilter() noexcept { return filter; }
        juce::ListBox& getList() noexcept { return list; }
        juce::String getHint() const { return hint.getText(); }

        void paint (juce::Graphics&) override;

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void returnKeyPressed (int lastRowSelected) override;

    private:
        /** Moves the list selection by one row, staying within the rows. */
        void moveSelection (int delta);
        void close();

        juce::Component::SafePointer<juce::ComboBox> sounds;
        std::vector<Row> rows;
        Filter filter;
        juce::ListBox list;
        juce::Label hint;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Results)
    };

private:
    juce::ComboBox& sounds;
    juce::TextButton backButton{"<"}, findButton{"Find sound"}, nextButton{">"};
    juce::Component::SafePointer<juce::CallOutBox> openBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundNavigator)
};
