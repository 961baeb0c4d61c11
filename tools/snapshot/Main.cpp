/*
 * Opens the plugin's editor without a host, brings it into the state the arguments ask for, and
 * writes it as PNG images at one or more scales. main() starts JUCE and hands the arguments to
 * run(), which applies them to a processor, prepares it, builds the editor on it and, if asked,
 * plays a short strum. Options that need a real window then act on the editor one after another,
 * with settle() after them, because their effects arrive as queued messages. Last come the list of
 * windows open over the editor, the repaint timing and the images, and none of these steps pumps
 * messages.
 */
#include "plugin/CorvellaProcessor.h"
#include "samples/SampleLibrary.h"
#include "ui/CorvellaEditor.h"

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <iostream>
#include <typeinfo>
#include <vector>

namespace juce
{
// JUCE's own one-message pump (the tools run without modal loops).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Returns 2 so that run() can pass it straight on as the exit code, distinct from the 1 it gives
// when a folder or image cannot be written.
int usage()
{
    std::cerr << "usage: corvella-snapshot <output-folder> [--set parameterId=value]... [--strum] [--name prefix]\n"
                 "                         [--fx-page 0-6] [--tuning] [--about] [--scales 1,2]\n"
                 "                         [--focus component-id] [--hover component-id] [--popup component-id]\n"
                 "                         [--click component-id] [--keys key,key...] [--alert]\n"
                 "Writes <prefix>-1.00.png, <prefix>-0.75.png and <prefix>-1.50.png (prefix \"editor\", or the\n"
                 "--scales given) and prints the time of a full repaint at design size with the software renderer.\n"
                 "--strum waits for the samples and strums the chord first, so the window shows sounding strings\n"
                 "and the meter. --fx-page shows that effect in the studio effects card, --tuning the tuning page\n"
                 "of the performance card, --about opens the about panel. --focus gives a control the keyboard\n"
                 "focus, --hover rests the mouse on one (its tooltip shows), --popup opens a box's list, --click\n"
                 "presses a button, --keys presses keys in the window after all that (return, escape, tab, space,\n"
                 "up, down, left, right, or text typed), --alert shows a warning box. Windows open over the editor\n"
                 "(lists, tooltips, dialogs) are written as <prefix>-window<n>-<scale>.png.\n";
    return 2;
}

// Returns false if the file cannot be opened or the encoder fails; the open check comes first, so
// nothing is encoded into a stream that failed to open.
bool writePng (const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream on an existing file starts at its end, so without this the new image
    // would be appended to the old one and readers would still see the old picture.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}

// Xvfb runs without a window manager, so a few window-manager atoms do not exist and X reports the requests that
// name them; a host handles those reports, this tool ignores them instead of letting Xlib end the process.
int ignoreXError (void*, void*)
{
    // Xlib ignores the value returned here; returning at all, instead of exiting as its default
    // handler does, is what keeps the process alive.
    return 0;
}

// Looks the function up at run time, so the tool needs neither the X11 headers nor a link to the
// library. If the library or the symbol is not found, nothing is changed.
void tolerateMissingWindowManager()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    // RTLD_NOLOAD first asks for the copy already in the process; only if there is none does the
    // second call load one. The handle is not closed, so the library stays loaded while the
    // handler is in use.
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        x11 != nullptr || (x11 = dlopen ("libX11.so.6", RTLD_LAZY)) != nullptr)
        if (auto* set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set (ignoreXError);
}

// Lets the window system and the framework's queued messages (focus, hover, lists) catch up.
void settle()
{
    // Ten rounds of 20 ms make every call last at least 200 ms, which gives replies from the X
    // server time to arrive between rounds.
    for (int i = 0; i < 10; ++i)
    {
        juce::Thread::sleep (20);
        // Drains what is queued, then moves on. The limit of 1000 messages a round keeps a message
        // that posts itself again from holding the loop forever.
        for (int n = 0; n < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++n)
        {
        }
    }
}

// What one --keys entry presses: a named key, or else each of its characters typed in turn.
std::vector<juce::KeyPress> keyPresses (const juce::String& entry)
{
    // Names are matched exactly, including case: "tab" is the Tab key, but "Tab" is typed as the
    // three letters T, a, b.
    const std::pair<const char*, int> named[]{
        {"return", juce::KeyPress::returnKey}, {"escape", juce::KeyPress::escapeKey}, {"tab", juce::KeyPress::tabKey},
        {"space", juce::KeyPress::spaceKey},   {"up", juce::KeyPress::upKey},         {"down", juce::KeyPress::downKey},
        {"left", juce::KeyPress::leftKey},     {"right", juce::KeyPress::rightKey}};
    for (const auto& [name, code] : named)
        if (entry == name)
            return {juce::KeyPress (code)};
    // Each press carries its character as text too, which is what a text field inserts. An empty
    // entry gives an empty list.
    std::vector<juce::KeyPress> typed;
    for (const auto c : entry)
        typed.emplace_back (static_cast<int> (c), juce::ModifierKeys(), c);
    return typed;
}

// Searches depth first and returns the first match: a child is tested before its own children, and
// its whole subtree before the next sibling. The root itself is not tested. The result stays owned
// by its parent and is null if no component has the id.
juce::Component* find (juce::Component& root, const juce::String& id)
{
    for (auto* child : root.getChildren())
    {
        if (child->getComponentID() == id)
            return child;
        if (auto* found = find (*child, id))
            return found;
    }
    return nullptr;
}

// The result is the exit code: 0 when all images are written, 1 for a folder or file that cannot
// be written, 2 for wrong arguments. An id that matches no component is only reported on stderr,
// and the images are still made.
int run (const juce::StringArray& args)
{
    if (args.isEmpty() || args[0].startsWith ("--"))
        return usage();

    // A relative folder is taken from the working directory; an absolute path is used as it is.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    if (!folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // Presets go to a scratch folder so a snapshot never touches the user's own.
    const juce::TemporaryFile presets;
    // Declared after the temporary file, so it is destroyed first and the preset path outlives it.
    corvella::CorvellaProcessor processor (presets.getFile().getFullPathName());
    juce::String prefix ("editor");
    bool strum = false, about = false;
    juce::String focusId, hoverId, popupId, clickId, keys;
    bool alert = false;
    std::vector<float> scales{1.0f, 0.75f, 1.5f};

    // An option that takes a value matches only if another argument follows, and ++i consumes that
    // argument. A value missing at the end of the line therefore falls through to the usage text.
    for (int i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--strum")
        {
            strum = true;
        }
        else if (args[i] == "--fx-page" && i + 1 < args.size())
        {
            processor.setFxPage (args[++i].getIntValue());
        }
        else if (args[i] == "--tuning")
        {
            processor.setPerformancePage (1);
        }
        else if (args[i] == "--about")
        {
            about = true;
        }
        else if (args[i] == "--focus" && i + 1 < args.size())
        {
            focusId = args[++i];
        }
        else if (args[i] == "--hover" && i + 1 < args.size())
        {
            hoverId = args[++i];
        }
        else if (args[i] == "--click" && i + 1 < args.size())
        {
            clickId = args[++i];
        }
        else if (args[i] == "--keys" && i + 1 < args.size())
        {
            keys = args[++i];
        }
        else if (args[i] == "--alert")
        {
            alert = true;
        }
        else if (args[i] == "--popup" && i + 1 < args.size())
        {
            popupId = args[++i];
        }
        else if (args[i] == "--scales" && i + 1 < args.size())
        {
            scales.clear();
            // Text that is not a number reads as 0 and is raised to the lower limit, so "1,9,x"
            // gives the scales 1, 4 and 0.25.
            for (const auto& scale : juce::StringArray::fromTokens (args[++i], ",", {}))
                scales.push_back (juce::jlimit (0.25f, 4.0f, scale.getFloatValue()));
        }
        else if (args[i] == "--name" && i + 1 < args.size())
        {
            // Removes slashes and other characters that do not belong in a file name, so the
            // prefix cannot lead out of the output folder.
            prefix = juce::File::createLegalFileName (args[++i]);
        }
        else if (args[i] == "--set" && i + 1 < args.size())
        {
            const auto& assignment = args[++i];
            const auto id = assignment.upToFirstOccurrenceOf ("=", false, false);
            // Without an "=" the id is the whole text and could name a real parameter, so the sign
            // is checked for separately; otherwise a bare id would set that parameter to 0.
            if (processor.getParameterTree().getParameter (id) == nullptr || !assignment.contains ("="))
            {
                std::cerr << "unknown parameter in --set " << assignment << "\n";
                return 2;
            }
            processor.setParameterFromUi (id, assignment.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
        }
        else
        {
            return usage();
        }
    }

    // As in a host: the processor is prepared before its window opens.
    processor.prepareToPlay (48000.0, 512);
    // Refers to the processor, so it has to be declared after it and destroyed before it.
    corvella::CorvellaEditor editor (processor);
    if (strum)
    {
        // Waits up to two minutes. Running out of time only prints the library's status, and the
        // strum goes ahead with what is loaded.
        if (!processor.getSampleLibrary().waitUntilLoaded (120000))
            std::cerr << "samples not loaded: " << processor.getSampleLibraryStatus() << "\n";
        processor.pushUiEvent (corvella::UiEvent{});
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // No audio device is running, so the blocks are processed here by hand: 12 blocks of 512
        // samples at 48 kHz are 6144 samples, or 128 ms of sound.
        for (int block = 0; block < 12; ++block)
            processor.processBlock (buffer, midi);
    }
    // Called directly because settle() runs only for the options that need a window; without them
    // no timer message is pumped here before the images are taken.
    editor.getView().timerCallback();
    if (about)
        editor.getView().getAbout().open();

    // Focus, hover and lists need a real window: put the editor on the screen and let it settle.
    std::unique_ptr<juce::Component> onScreen;
    if (focusId.isNotEmpty() || hoverId.isNotEmpty() || popupId.isNotEmpty() || clickId.isNotEmpty() ||
        keys.isNotEmpty() || alert)
    {
        editor.setTopLeftPosition (0, 0);
        // Style flags of 0 ask for a window without title bar or border. The editor has a peer
        // only from here on, and the hover and key steps below depend on it.
        editor.addToDesktop (0);
        editor.setVisible (true);
        settle();
    }
    if (focusId.isNotEmpty())
    {
        if (auto* target = find (editor, focusId))
            target->grabKeyboardFocus();
        else
            std::cerr << "no component " << focusId << "\n";
        settle();
    }
    if (hoverId.isNotEmpty())
    {
        if (auto* target = find (editor, hoverId))
        {
            // Taken in screen coordinates, which the mouse source and the tooltip expect; the peer
            // wants window coordinates, hence the globalToLocal() below.
            const auto centre = target->localPointToGlobal (target->getLocalBounds().getCentre()).toFloat();
            juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (centre);
            settle();
            // The pointer moved on the screen; tell the framework as a moving mouse would.
            if (auto* peer = editor.getPeer())
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (centre),
                                        {}, juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
            settle();
        }
        else
            std::cerr << "no component " << hoverId << "\n";
    }
    if (popupId.isNotEmpty())
    {
        // The cast of a null pointer is null, so an unknown id and the id of some other kind of
        // component both end in the message below.
        if (auto* box = dynamic_cast<juce::ComboBox*> (find (editor, popupId)))
        {
            box->showPopup();
            settle();
            if (juce::SystemStats::getEnvironmentVariable ("SNAPSHOT_DEBUG", {}).isNotEmpty())
                std::cerr << "popup active " << box->isPopupActive() << " items " << box->getNumItems() << "\n";
        }
        else
            std::cerr << "no box " << popupId << "\n";
        settle();
    }
    if (clickId.isNotEmpty())
    {
        if (auto* button = dynamic_cast<juce::Button*> (find (editor, clickId)))
            button->triggerClick();
        else
            std::cerr << "no button " << clickId << "\n";
        // triggerClick() only posts a message; the button's handler runs while this pumps the
        // queue.
        settle();
    }
    if (keys.isNotEmpty())
    {
        // The peer passes each press to the component that has the focus. Commas separate the
        // entries and so cannot be typed: "up,ab" gives three presses, Up, a and b.
        if (auto* peer = editor.getPeer())
            for (const auto& key : juce::StringArray::fromTokens (keys, ",", {}))
            {
                for (const auto& press : keyPresses (key))
                {
                    peer->handleKeyPress (press);
                    // Settles after every single press, so a key that moves the focus or opens a
                    // list has taken effect before the next one is sent.
                    settle();
                }
            }
    }
    if (alert)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Could not save tuning",
                                                "Use a custom name and try again.", {}, &editor);
        // The box is shown asynchronously and the call above returns at once, so it needs this to
        // be on screen before the windows are collected.
        settle();
    }
    // The control's tooltip as the editor's tooltip window shows it after the mouse rests there.
    std::unique_ptr<juce::TooltipWindow> tip;
    if (hoverId.isNotEmpty())
    {
        if (auto* target = find (editor, hoverId))
            if (auto* client = dynamic_cast<juce::TooltipClient*> (target);
                client != nullptr && client->getTooltip().isNotEmpty())
            {
                // As a child of the editor the tooltip is drawn into the editor's own images and
                // gets no window file. It has to live until those are written, so its pointer is
                // declared outside this block.
                tip = std::make_unique<juce::TooltipWindow> (&editor, 0);
                tip->displayTip (target->localPointToGlobal (target->getLocalBounds().getCentre()),
                                 client->getTooltip());
            }
        settle();
    }

    if (juce::SystemStats::getEnvironmentVariable ("SNAPSHOT_DEBUG", {}).isNotEmpty())
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i))
                std::cerr << "window " << i << " " << typeid (*c).name() << " showing " << c->isShowing() << " "
                          << c->getBounds().toString() << "\n";
    // Whatever opened over the editor: lists, tooltips, dialogs.
    std::vector<juce::Component*> windows;
    // These pointers are not owned. Do not call settle() between here and the last image: a window
    // that closed meanwhile would leave a dangling pointer. The order found here gives the <n> in
    // the file names.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* window = juce::Desktop::getInstance().getComponent (i); window != &editor && window->isShowing())
            windows.push_back (window);
    // An alert shown inside the editor is its child, not a desktop window, so the loop above does
    // not find it.
    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::AlertWindow*> (child) != nullptr && child->isShowing())
            windows.push_back (child);

    // A full repaint of the whole view at design size, repeated to report a steady figure.
    std::vector<double> times;
    for (int run = 0; run < 15; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        // Paints the whole editor into a new image, so the figure depends neither on the window
        // being visible nor on which regions need a repaint.
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        juce::ignoreUnused (image);
    }
    // Sorting puts the best time first and the worst last; with 15 runs, index 15 / 2 = 7 is the
    // true middle value.
    std::sort (times.begin(), times.end());
    std::cout << "full repaint at 1320 x 850: median " << times[times.size() / 2] << " ms, best " << times.front()
              << " ms, worst " << times.back() << " ms\n";

    for (const auto scale : scales)
    {
        for (size_t w = 0; w < windows.size(); ++w)
        {
            const auto image = windows[w]->createComponentSnapshot (windows[w]->getLocalBounds(), true, scale);
            // The scale is written with two decimals, so the first window at 0.75 becomes
            // "editor-window0-0.75.png".
            const auto file = folder.getChildFile (prefix + "-window" + juce::String (static_cast<int> (w)) + "-" +
                                                   juce::String (scale, 2) + ".png");
            if (!writePng (image, file))
                return 1;
            std::cout << file.getFullPathName() << ": " << image.getWidth() << " x " << image.getHeight() << "\n";
        }
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
        const auto file = folder.getChildFile (prefix + "-" + juce::String (scale, 2) + ".png");
        if (!writePng (image, file))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << ": " << image.getWidth() << " x " << image.getHeight() << "\n";
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Has to outlive every JUCE object. The processor and editor live inside run(), so they are
    // gone before this shuts the framework down.
    juce::ScopedJuceInitialiser_GUI juce;
    // Comes after JUCE has started: Xlib keeps a single error handler per process, and the one set
    // last replaces the others.
    tolerateMissingWindowManager();
    juce::StringArray args;
    // Skips the program name, so args[0] in run() is the output folder.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
