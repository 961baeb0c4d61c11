#pragma once

#include "presets/GuitarPresets.h"
#include "ui/KeyboardAccess.h"
#include "ui/SoundNavigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace corvella
{
/**
    The editor's sound chooser (214 x 98): the sound navigator, one combo box with the factory sounds and the
    user presets of the presets folder (an asterisk marks edited settings, a preset loaded from elsewhere shows as
    "(project)"), and the "Save as..." and "Files..." buttons.

    The combo box mirrors the store's identity within one tick (5 Hz). The presets folder is watched every 3 s by
    comparing a signature of its preset files (name, size, modification time); the comparison and any listing it
    calls for run on a background thread, so a slow or crowded folder never holds up the editor, and the new list
    is taken in on a later tick while no menu is open. A save, "Refresh preset list" and opening the bar list the
    folder at once. Store failures are shown in a warning box, listing failures in the "Files..." tooltip.

    Dialogs, menus and file choosers hold only weak references to the bar: closing the editor while one is open
    drops its answer. Message thread only.
*/
class GuitarPresetBar : public juce::Component, public juce::Timer
{
public:
    static constexpr int barWidth = 214, barHeight = 98;
    static constexpr int projectItemId = SoundNavigator::projectItemId;
    static constexpr int firstUserItemId = SoundNavigator::firstUserItemId;
    /** Ticks between two scans of the presets folder (5 Hz, so every 3 s). */
    static constexpr int ticksPerScan = 15;
    /** The sound list's sections: the user's presets are always listed under their heading, with a note while
        there are none. */
    static constexpr const char* myPresetsHeading = "My presets";
    static constexpr const char* noPresetsHeading = "None saved yet: Save as... adds one";

    /** presets: the processor's store (outlives the bar). onFactorySound: applies factory sound 0...10.
        productName: the instrument's name, for dialog titles and the default preset name. */
    GuitarPresetBar (GuitarPresets& presets, std::function<void (int)> onFactorySound,
                     juce::String productName = "Kalvo Corvella");
    ~GuitarPresetBar() override;

    void resized() override;
    /** One tick: every 15th (while the bar is shown and its menu closed) starts a scan of the folder; then the
        display follows the store. */
    void timerCallback() override;

    /** Lists the presets folder now when forced or when its signature changed since the last listing; item IDs
        of presets already seen are kept. */
    void refreshPresetList (bool force);
    /** Rebuilds the combo box when the list or the current sound changed, and selects the current sound. */
    void updatePresetDisplay();
    /** "Save as...": asks for a name and saves the current state, asking before replacing a saved preset. */
    void saveAs();
    /** "Files...": update in place, load a preset file, open the folder, refresh the list. */
    void filesMenu();

    juce::ComboBox& getComboBox() noexcept { return soundBox; }
    SoundNavigator& getNavigator() noexcept { return navigator; }
    const std::vector<PresetListEntry>& getPresetList() const noexcept { return presetList; }
    /** The combo item ID a listed preset file keeps for the bar's life, or 0 for a file never listed. */
    int itemIdForFile (const juce::String& fileName) const;
    /** Whether a background scan is still running or waiting to be taken in. */
    bool isScanPending() const noexcept;

    /** The signature of a folder's preset files: "name|size|modified ms" per file matching *extension, sorted. */
    static juce::StringArray folderSignature (const juce::File& folder, const juce::String& extension);

    /** Opens a folder in the system's file browser without going through a shell. False when no file browser
        could be started. */
    static bool openInFileBrowser (const juce::File& folder);

private:
    struct Scan;
    class Scanner;

    void soundChosen();
    void showError (const juce::String& message);
    void saveNamed (const juce::String& name, const juce::ValueTree& state, bool replace);
    void askToReplace (const juce::String& name, const juce::ValueTree& state);
    void loadPresetFile();
    void openPresetsFolder();
    void takeList (juce::StringArray signature, std::vector<PresetListEntry> list, const juce::Result& listed);
    void takeFinishedScan();

    GuitarPresets& presets;
    std::function<void (int)> onFactorySound;
    juce::String productName;
    ChoiceBox soundBox{"Sound"};
    SoundNavigator navigator{soundBox};
    juce::TextButton saveButton{"Save as..."}, filesButton{"Files..."};
    std::vector<PresetListEntry> presetList;
    // Per listed preset, in list order: its file name and item ID, worked out once per listing.
    juce::StringArray listedFileNames;
    std::vector<int> listedItemIds;
    std::map<juce::String, int> itemIds;
    juce::StringArray signature;
    juce::String displayKey;
    // The sound the box was last set to show; a different selection is a choice still on its way to soundChosen.
    int shownId = 0;
    std::unique_ptr<juce::FileChooser> chooser;
    int tickCount = 0;
    int nextUserItemId = firstUserItemId;
    bool listChanged = true;
    // A forced listing makes any scan started before it stale.
    uint64_t listGeneration = 0;
    std::unique_ptr<Scanner> scanner;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GuitarPresetBar)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuitarPresetBar)
};
} // namespace corvella
