#include "plugin/CorvellaProcessor.h"
#include "samples/SampleLibrary.h"
#include "ui/CorvellaEditor.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

namespace
{
int usage()
{
    std::cerr << "usage: corvella-snapshot <output-folder> [--set parameterId=value]... [--strum] [--name prefix]\n"
                 "                         [--fx-page 0-6] [--tuning] [--about]\n"
                 "Writes <prefix>-1.00.png, <prefix>-0.75.png and <prefix>-1.50.png (prefix \"editor\") and prints\n"
                 "the time of a full repaint at design size with the software renderer. --strum waits for the\n"
                 "samples and strums the chord first, so the window shows sounding strings and the meter.\n"
                 "--fx-page shows that effect in the studio effects card, --tuning the tuning page of the\n"
                 "performance card, --about opens the about panel.\n";
    return 2;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}

int run (const juce::StringArray& args)
{
    if (args.isEmpty() || args[0].startsWith ("--"))
        return usage();

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    if (!folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // Presets go to a scratch folder so a snapshot never touches the user's own.
    const juce::TemporaryFile presets;
    corvella::CorvellaProcessor processor (presets.getFile().getFullPathName());
    juce::String prefix ("editor");
    bool strum = false, about = false;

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
        else if (args[i] == "--name" && i + 1 < args.size())
        {
            prefix = juce::File::createLegalFileName (args[++i]);
        }
        else if (args[i] == "--set" && i + 1 < args.size())
        {
            const auto& assignment = args[++i];
            const auto id = assignment.upToFirstOccurrenceOf ("=", false, false);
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
    corvella::CorvellaEditor editor (processor);
    if (strum)
    {
        if (!processor.getSampleLibrary().waitUntilLoaded (120000))
            std::cerr << "samples not loaded: " << processor.getSampleLibraryStatus() << "\n";
        processor.pushUiEvent (corvella::UiEvent{});
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 12; ++block)
            processor.processBlock (buffer, midi);
    }
    editor.getView().timerCallback();
    if (about)
        editor.getView().getAbout().open();

    // A full repaint of the whole view at design size, repeated to report a steady figure.
    std::vector<double> times;
    for (int run = 0; run < 15; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        juce::ignoreUnused (image);
    }
    std::sort (times.begin(), times.end());
    std::cout << "full repaint at 1320 x 850: median " << times[times.size() / 2] << " ms, best " << times.front()
              << " ms, worst " << times.back() << " ms\n";

    for (const auto scale : {1.0f, 0.75f, 1.5f})
    {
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
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
