/*
 * Runs the preset chooser: it keeps a combo box in step with the store's current sound and with
 * the preset files in a folder, and turns choices, button presses and dialog answers into store
 * calls. The message thread and one low-priority scanner thread share a single request slot,
 * guarded by a lock: a timer tick posts a request, the thread compares and perhaps lists the
 * folder, and a later tick takes the result. Listings, forced or scanned, enter through takeList,
 * which only marks the list as changed; updatePresetDisplay must follow to rebuild the box. A
 * generation counter drops scans that a forced listing has overtaken.
 */
#include "ui/GuitarPresetBar.h"

#include "ui/CorvellaLook.h"

#include <cerrno>
#include <optional>

#if JUCE_LINUX || JUCE_BSD
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace corvella
{
namespace
{
// Also sets the pace of folder scans, which are counted in ticks: 15 ticks at 5 Hz make 3 seconds.
constexpr int timerHz = 5;
// The longest that closing the bar waits for a listing in progress before stopThread ends the
// thread by force.
constexpr int scannerStopTimeoutMs = 30000;

constexpr const char* folderNotOpened = "The preset folder could not be opened.";
constexpr const char* filesTooltip = "Load a preset file, update a sound or open the library.";
} // namespace

//==============================================================================
/** A finished look at the folder: its signature, and the listing when the signature had changed. */
struct GuitarPresetBar::Scan
{
    // The bar's listGeneration when the look was requested, compared again when the result is
    // taken in.
    uint64_t generation = 0;
    juce::StringArray signature;
    // When false, the list was not read: it stays empty and listed stays ok, so neither says
    // anything about the folder.
    bool changed = false;
    std::vector<PresetListEntry> list;
    juce::Result listed = juce::Result::ok();
};

/**
    Looks at the presets folder away from the message thread. One request at a time: the folder's signature is
    compared with the one the bar last took in, and only a changed folder is listed (each listing reads every
    preset file through the store, which needs nothing but the store's fixed layout).
*/
class GuitarPresetBar::Scanner : private juce::Thread
{
public:
    // Creates no thread yet; the first request starts it.
    explicit Scanner (const GuitarPresets& store)
        : juce::Thread ("Corvella preset scan")
        , presets (store)
    {
    }

    ~Scanner() override
    {
        // The exit flag goes up before the wake-up, so a thread sleeping in run finds it set and
        // leaves the loop instead of waiting again.
        signalThreadShouldExit();
        notify();
        // A listing in progress finishes its file reads; nothing is left running against the store.
        stopThread (scannerStopTimeoutMs);
    }

    /** Starts a look at the folder unless one is running or waiting to be taken. */
    bool request (uint64_t generation, const juce::StringArray& known)
    {
        {
            // The lock covers only the hand-over of the request; starting and waking the thread
            // happen after it is released.
            const juce::ScopedLock sl (lock);
            if (busy)
                return false;
            // Stays true until take() collects the result, not merely until the thread is done, so
            // a new request cannot overwrite a result nobody has read.
            busy = true;
            requestedGeneration = generation;
            knownSignature = known;
        }
        if (!isThreadRunning())
            startThread (juce::Thread::Priority::low);
        // A wake-up sent before the thread reaches its wait is remembered by the thread's event,
        // so the request is not missed in that gap.
        notify();
        return true;
    }

    /** The finished scan, once. */
    std::optional<Scan> take()
    {
        const juce::ScopedLock sl (lock);
        if (!finished.has_value())
            return std::nullopt;
        // A moved-from optional still holds a value, so it needs the reset below; otherwise the
        // next call would hand out an emptied scan.
        auto scan = std::move (finished);
        finished.reset();
        // Frees the slot: from here request() accepts a new look.
        busy = false;
        return scan;
    }

    bool isBusy() const
    {
        const juce::ScopedLock sl (lock);
        return busy;
    }

private:
    // Takes the request under the lock, reads the disk without it and locks again to publish, so
    // the message thread calling request, take or isBusy never waits for file reads.
    void run() override
    {
        while (!threadShouldExit())
        {
            uint64_t generation = 0;
            juce::StringArray known;
            bool work = false;
            {
                const juce::ScopedLock sl (lock);
                // A finished scan that has not been taken keeps busy true; without the middle test
                // the thread would scan for the same request again.
                work = busy && !finished.has_value() && !running;
                if (work)
                {
                    running = true;
                    generation = requestedGeneration;
                    known = knownSignature;
                }
            }
            if (!work)
            {
                // Sleeps without a time limit until request() or the destructor notifies; the loop
                // then checks both conditions afresh, so a spare wake-up does no harm.
                wait (-1);
                continue;
            }

            Scan scan;
            scan.generation = generation;
            // The signature is read before the listing. A file that changes between the two leaves
            // an older signature behind, so the next scan sees a difference and lists again.
            scan.signature = GuitarPresetBar::folderSignature (presets.getPresetsFolder(), presets.getExtension());
            scan.changed = scan.signature != known;
            // When the bar is closing, the listing is skipped; its result would not be taken in
            // any more.
            if (scan.changed && !threadShouldExit())
                scan.listed = presets.listPresets (scan.list);

            const juce::ScopedLock sl (lock);
            running = false;
            finished = std::move (scan);
        }
    }

    const GuitarPresets& presets;
    // Guards the fields below, which both threads use.
    juce::CriticalSection lock;
    // busy spans request to take, running only the thread's work on it. One look goes from idle to
    // busy, to busy and running, to busy with finished set, and back to idle.
    bool busy = false, running = false;
    uint64_t requestedGeneration = 0;
    juce::StringArray knownSignature;
    std::optional<Scan> finished;
};

//==============================================================================
GuitarPresetBar::GuitarPresetBar (GuitarPresets& store, std::function<void (int)> onFactory, juce::String product)
    : presets (store)
    , onFactorySound (std::move (onFactory))
    , productName (std::move (product))
    , scanner (std::make_unique<Scanner> (store))
{
    // Setting the size calls resized(), which places the child components.
    setSize (barWidth, barHeight);

    soundBox.setComponentID ("preset");
    soundBox.setTitle ("Sound");
    soundBox.setTextWhenNothingSelected ("Choose a sound");
    soundBox.setTooltip ("Factory sounds and your complete guitar presets. An asterisk marks edited settings.");
    addAndMakeVisible (navigator);
    addAndMakeVisible (soundBox);

    saveButton.setComponentID ("save-preset");
    saveButton.setTooltip ("Save the complete instrument, tuning, performance settings and effects.");
    filesButton.setComponentID ("preset-files");
    for (auto* button : {&saveButton, &filesButton})
    {
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*button);
    }

    soundBox.onChange = [this] { soundChosen(); };
    saveButton.onClick = [this] { saveAs(); };
    filesButton.onClick = [this] { filesMenu(); };

    // Lists the folder on this thread, so the box already has its presets before the first tick.
    refreshPresetList (true);
    updatePresetDisplay();
    startTimerHz (timerHz);
}

GuitarPresetBar::~GuitarPresetBar()
{
    // The timer stops first so no tick can use the scanner once it is gone; resetting the scanner
    // then waits for its thread while the bar's other members still exist.
    stopTimer();
    scanner.reset();
}

void GuitarPresetBar::resized()
{
    // The rows end at 25, 62 and 92 with gaps of 5. In the last row 112 + 7 + 95 fills the width
    // of 214.
    navigator.setBounds (0, 0, 214, 25);
    soundBox.setBounds (0, 30, 214, 32);
    saveButton.setBounds (0, 67, 112, 25);
    filesButton.setBounds (119, 67, 95, 25);
}

void GuitarPresetBar::timerCallback()
{
    // Rebuilding the box would clear its items under an open menu. A bar in a window but hidden
    // skips the tick, while one with no window at all still runs it. Skipped ticks do not count
    // towards the next scan.
    if (soundBox.isPopupActive() || (getPeer() != nullptr && !isShowing()))
        return;

    // Taking comes before requesting: a result still in the slot would make the request below be
    // refused.
    takeFinishedScan();
    if (++tickCount >= ticksPerScan)
    {
        tickCount = 0;
        refreshPresetList (false);
    }
    updatePresetDisplay();
}

//==============================================================================
juce::StringArray GuitarPresetBar::folderSignature (const juce::File& folder, const juce::String& extension)
{
    juce::StringArray texts;
    // A missing folder has the same signature as an empty one.
    if (!folder.isDirectory())
        return texts;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*" + extension, juce::File::findFiles))
        texts.add (entry.getFile().getFileName() + "|" + juce::String (entry.getFileSize()) + "|" +
                   juce::String (entry.getModificationTime().toMilliseconds()));
    // Directory order is not guaranteed, so the entries are sorted; otherwise an unchanged folder
    // could compare as different.
    texts.sort (false);
    return texts;
}

void GuitarPresetBar::refreshPresetList (bool force)
{
    if (force)
    {
        // A scan requested under generation 4 and finished after this step makes it 5 is dropped
        // by takeFinishedScan, so it cannot put an older list back.
        ++listGeneration;
        auto now = folderSignature (presets.getPresetsFolder(), presets.getExtension());
        std::vector<PresetListEntry> list;
        const auto listed = presets.listPresets (list);
        takeList (std::move (now), std::move (list), listed);
        return;
    }
    // Unforced: compared and listed in the background, taken in by a later tick.
    scanner->request (listGeneration, signature);
}

void GuitarPresetBar::takeFinishedScan()
{
    // Taking empties the slot even when the result is then dropped, so a stale or unchanged scan
    // does not block the next request.
    auto scan = scanner->take();
    if (!scan.has_value() || scan->generation != listGeneration || !scan->changed || scan->signature == signature)
        return;
    takeList (std::move (scan->signature), std::move (scan->list), scan->listed);
}

void GuitarPresetBar::takeList (juce::StringArray newSignature, std::vector<PresetListEntry> list,
                                const juce::Result& listed)
{
    signature = std::move (newSignature);
    presetList = std::move (list);
    // A later successful listing puts the normal tooltip back, which clears an earlier error.
    filesButton.setTooltip (listed.failed() ? listed.getErrorMessage() : juce::String (filesTooltip));
    listedFileNames.clearQuick();
    listedItemIds.clear();
    listedItemIds.reserve (presetList.size());
    for (const auto& entry : presetList)
    {
        const auto fileName = entry.file.getFileName();
        // A file name seen before keeps its ID. If A and B got the first two IDs, a new C gets the
        // third even after A is deleted, and A gets its old ID back if it returns. So an ID still
        // held by the box never comes to mean another file.
        const auto [slot, added] = itemIds.try_emplace (fileName, nextUserItemId);
        if (added)
            ++nextUserItemId;
        listedFileNames.add (fileName);
        listedItemIds.push_back (slot->second);
    }
    // Forces a rebuild at the next display update, even when the current sound and so the display
    // key are the same.
    listChanged = true;
}

bool GuitarPresetBar::isScanPending() const noexcept
{
    return scanner->isBusy();
}

int GuitarPresetBar::itemIdForFile (const juce::String& fileName) const
{
    const auto found = itemIds.find (fileName);
    // 0 is the combo box's value for nothing selected, so it cannot be an item's ID.
    return found != itemIds.end() ? found->second : 0;
}

//==============================================================================
void GuitarPresetBar::updatePresetDisplay()
{
    const auto current = presets.getIdentity();
    const auto& identity = current.identity;

    int selected = 0;
    if (identity.name.isNotEmpty())
    {
        // A named sound counts as a project sound unless a listed preset matches both its file and
        // its name; the name alone is not enough.
        selected = projectItemId;
        for (size_t i = 0; i < presetList.size(); ++i)
            if (listedFileNames[static_cast<int> (i)] == identity.file && presetList[i].name == identity.name)
            {
                selected = listedItemIds[i];
                break;
            }
    }
    else if (identity.soundPreset >= 0)
        selected = identity.soundPreset + 1;

    // A choice made in the box or by the navigator reaches soundChosen through a change message; until it
    // does, the box keeps showing it, so a tick in between cannot put the old sound back and lose the choice.
    const auto showing = soundBox.getSelectedId();
    // shownId is what this code last put in the box or took from it, so a difference can only be a
    // new choice.
    const auto choicePending = showing != shownId;

    // Holds what the rebuilt text depends on besides the list. Factory sound 3 gives "|4", and
    // "|4*" once edited, so ticks with nothing new leave the items alone.
    const auto key = identity.name + "|" + juce::String (selected) + (current.edited ? "*" : "");
    if (listChanged || key != displayKey)
    {
        // Clearing also drops the selection; it is set again at the end. No notification is sent,
        // or the rebuild would count as a choice.
        soundBox.clear (juce::dontSendNotification);
        soundBox.addSectionHeading ("Factory sounds");
        const auto& factory = presets.getFactorySoundNames();
        for (int i = 0; i < factory.size(); ++i)
            soundBox.addItem (factory[i], i + 1);
        // The user's section is always there, so it never seems to vanish while the folder is empty or rescanned.
        soundBox.addSeparator();
        soundBox.addSectionHeading (myPresetsHeading);
        if (presetList.empty())
            soundBox.addSectionHeading (noPresetsHeading);
        for (size_t i = 0; i < presetList.size(); ++i)
        {
            const auto id = listedItemIds[i];
            soundBox.addItem (presetList[i].name + (id == selected && current.edited ? " *" : ""), id);
        }
        // Present only while such a sound is current; the next change of sound rebuilds the box
        // without it.
        if (selected == projectItemId)
            soundBox.addItem (identity.name + (current.edited ? " *" : "") + " (project)", projectItemId);
        displayKey = key;
        listChanged = false;
    }
    if (choicePending)
    {
        // shownId is left as it was, so the choice still counts as pending on later ticks until
        // soundChosen runs.
        soundBox.setSelectedId (showing, juce::dontSendNotification);
        return;
    }
    soundBox.setSelectedId (selected, juce::dontSendNotification);
    shownId = selected;
}

void GuitarPresetBar::soundChosen()
{
    const auto id = soundBox.getSelectedId();
    // Marks the choice as received. The update at the end then follows the store again, so after a
    // failed load the box goes back to the sound that is really current.
    shownId = id;
    // Item IDs are the factory index plus one, because 0 means no selection: item 4 applies sound
    // 3.
    if (id >= 1 && id <= presets.numFactorySounds())
    {
        if (onFactorySound)
            onFactorySound (id - 1);
    }
    else if (id >= firstUserItemId)
    {
        // IDs follow the order in which files were first seen, not their place in the list, so the
        // entry has to be searched for.
        for (size_t i = 0; i < presetList.size(); ++i)
            if (listedItemIds[i] == id)
            {
                const auto file = presetList[i].file;
                const auto loaded = presets.loadPreset (file);
                if (loaded.failed())
                    showError (loaded.getErrorMessage());
                break;
            }
    }
    updatePresetDisplay();
}

void GuitarPresetBar::showError (const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, productName + " presets", message,
                                            {}, this);
}

//==============================================================================
void GuitarPresetBar::saveAs()
{
    // Captured when the button is pressed and carried through the name and replace questions,
    // rather than captured again when the user confirms.
    const auto state = presets.captureCurrentState();
    const auto current = presets.getIdentity();
    // A sound without a name is offered "My " and the product name minus its first word: "Alpha
    // Beta" gives "My Beta". A one-word product name leaves just "My ".
    const auto initial = current.identity.name.isNotEmpty()
                             ? current.identity.name
                             : "My " + productName.fromFirstOccurrenceOf (" ", false, false);

    // Not deleted here: the final true passed to enterModalState makes the modal manager delete
    // the window after the callback has read its text.
    auto* window = new juce::AlertWindow ("Save " + productName + " preset",
                                          "Save the current sound, tuning and performance settings.",
                                          juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", initial, "Name", false);
    if (auto* field = window->getTextEditor ("name"))
        field->setInputRestrictions (48);
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::WeakReference<GuitarPresetBar> bar (this);
    juce::Component::SafePointer<juce::AlertWindow> dialog (window);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [bar, dialog, state] (int result)
                                 {
                                     // Both pointers turn null when their component is destroyed,
                                     // so they are tested before use.
                                     if (result != 1 || bar == nullptr || dialog == nullptr)
                                         return;
                                     const auto name = dialog->getTextEditorContents ("name").trim();
                                     bar->saveNamed (name, state, false);
                                 }),
                             true);
}

void GuitarPresetBar::saveNamed (const juce::String& name, const juce::ValueTree& state, bool replace)
{
    // A name that fails the check skips the search and goes straight to the store, whose error is
    // shown. With replace set the search is skipped too, so a confirmed answer does not ask again.
    if (!replace && isValidPresetName (name))
    {
        const auto wanted = name + presets.getExtension();
        const auto folder = presets.getPresetsFolder();
        if (folder.isDirectory())
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
                if (entry.getFile().getFileName().equalsIgnoreCase (wanted))
                {
                    askToReplace (name, state);
                    return;
                }
    }

    const auto saved = presets.savePreset (name, state, replace);
    if (saved.failed())
    {
        showError (saved.getErrorMessage());
        return;
    }
    // Forced, so the new file is in the list before the display looks for it, and any scan already
    // under way is made stale.
    refreshPresetList (true);
    updatePresetDisplay();
}

void GuitarPresetBar::askToReplace (const juce::String& name, const juce::ValueTree& state)
{
    juce::WeakReference<GuitarPresetBar> bar (this);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::InfoIcon, "Replace saved preset?",
                                        "Replace \"" + name + "\" with these settings?", "Replace", "Cancel", this,
                                        juce::ModalCallbackFunction::create (
                                            [bar, name, state] (int result)
                                            {
                                                // Comes back to saveNamed with the same captured
                                                // state; on Cancel nothing is written.
                                                if (result == 1 && bar != nullptr)
                                                    bar->saveNamed (name, state, true);
                                            }));
}

//==============================================================================
void GuitarPresetBar::filesMenu()
{
    const auto current = presets.getIdentity();
    const auto seenName = current.identity.name;
    const auto seenFile = current.identity.file;
    // Updating saves by name, so it is offered only when that name leads to the file in use: a
    // preset named "Dusk" but loaded from a file called "Copy" cannot be updated. The file must
    // also still exist in the store's folder.
    const auto canUpdate = seenFile.isNotEmpty() && seenFile.equalsIgnoreCase (seenName + presets.getExtension()) &&
                           presets.presetFile (seenFile).existsAsFile();

    juce::PopupMenu menu;
    menu.addItem (1, "Update current preset", canUpdate);
    menu.addSeparator();
    menu.addItem (2, "Load preset file...");
    menu.addItem (3, "Open presets folder");
    menu.addItem (4, "Refresh preset list");

    juce::WeakReference<GuitarPresetBar> bar (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&filesButton),
                        [bar, seenName, seenFile] (int result)
                        {
                            if (bar == nullptr)
                                return;
                            switch (result)
                            {
                                // Unlike "Save as...", the state is captured when the item is
                                // chosen, and replace is true, so no question follows.
                                case 1:
                                    // Another sound became current meanwhile: the update is dropped.
                                    if (bar->presets.getIdentity().identity.file == seenFile)
                                        bar->saveNamed (seenName, bar->presets.captureCurrentState(), true);
                                    break;
                                case 2: bar->loadPresetFile(); break;
                                case 3: bar->openPresetsFolder(); break;
                                case 4:
                                    bar->refreshPresetList (true);
                                    bar->updatePresetDisplay();
                                    break;
                                default: break;
                            }
                        });
}

void GuitarPresetBar::loadPresetFile()
{
    // Kept as a member because the chooser must live until its asynchronous callback has run;
    // opening another one destroys the previous. The "*" filter shows files of any extension.
    chooser =
        std::make_unique<juce::FileChooser> ("Load " + productName + " preset", presets.getPresetsFolder(), "*", true);
    juce::WeakReference<GuitarPresetBar> bar (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [bar] (const juce::FileChooser& done)
                          {
                              const auto file = done.getResult();
                              // Cancelling gives an empty File, which ends here without an error.
                              if (bar == nullptr || file == juce::File())
                                  return;
                              const auto loaded = bar->presets.loadPreset (file);
                              if (loaded.failed())
                                  bar->showError (loaded.getErrorMessage());
                              bar->updatePresetDisplay();
                          });
}

void GuitarPresetBar::openPresetsFolder()
{
    const auto folder = presets.getPresetsFolder();
    // Creates the folder if it does not exist yet; an existing one also counts as success.
    if (!folder.createDirectory().wasOk())
    {
        showError (folderNotOpened);
        return;
    }
    // The message includes the path, so the user can still go there by hand.
    if (!openInFileBrowser (folder))
        showError (juce::String (folderNotOpened) + "\nNo file browser is available here. Your presets are in " +
                   folder.getFullPathName());
}

bool GuitarPresetBar::openInFileBrowser (const juce::File& folder)
{
#if JUCE_LINUX || JUCE_BSD
    // The folder goes to the file browser as one argument: no shell ever reads the path.
    juce::File browser;
    // Searches PATH in order and takes the first match, as a shell would.
    for (const auto& dir :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        // Leaves out empty and relative entries, which would depend on the working directory.
        if (!juce::File::isAbsolutePath (dir))
            continue;
        const auto candidate = juce::File (dir).getChildFile ("xdg-open");
        // Directories can carry execute permission too, so the test for a regular file is needed
        // beside access().
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
        {
            browser = candidate;
            break;
        }
    }
    if (browser == juce::File())
        return false;

    // Built before the fork and kept alive to the end, since argv points into them. In a process
    // with several threads the child should not allocate memory before exec, as another thread may
    // have held the heap's lock.
    const auto program = browser.getFullPathName().toStdString();
    const auto target = folder.getFullPathName().toStdString();
    // execv wants non-const pointers but does not write through them; the null pointer ends the
    // list.
    char* const argv[]{const_cast<char*> (program.c_str()), const_cast<char*> (target.c_str()), nullptr};

    // Started twice removed, so the browser is never left as our child to reap.
    const auto child = ::fork();
    if (child < 0)
        return false;
    // The middle process starts a new session, forks again and exits at once, so the system adopts
    // the browser process. _exit is used so that neither copy runs the host's exit handlers or
    // flushes its buffers a second time.
    if (child == 0)
    {
        ::setsid();
        const auto browserProcess = ::fork();
        if (browserProcess == 0)
        {
            ::execv (argv[0], argv);
            ::_exit (127);
        }
        ::_exit (browserProcess > 0 ? 0 : 1);
    }
    int status = 0;
    // Collects the middle process, which ends almost at once, so this does not wait for the
    // browser. A signal can interrupt the call, in which case it is repeated.
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }
    // Status 0 means that the second fork succeeded; a middle process ended by a signal counts as
    // failure.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
#else
    return folder.startAsProcess();
#endif
}
} // namespace corvella
