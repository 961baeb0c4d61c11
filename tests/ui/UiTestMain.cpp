#include "tests/support/WavFixtures.h"
#include "ui/EditorInstall.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

namespace
{
// Xvfb runs without a window manager, so a few window-manager atoms do not exist and X reports the requests that
// name them. A plug-in host (or JUCE's own app) handles those reports; this test program is neither, so it installs
// a handler that ignores them instead of letting Xlib end the process.
int ignoreXError (void*, void*)
{
    return 0;
}

void tolerateMissingWindowManager()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        x11 != nullptr || (x11 = dlopen ("libX11.so.6", RTLD_LAZY)) != nullptr)
        if (auto* set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set (ignoreXError);
}
} // namespace

// The editor needs a message thread and a display (Xvfb in the test run): the main thread is the message thread.
// Every processor of the run shares one small generated sample folder, so the fretboard's notes really sound.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    if (GTEST_FLAG_GET (list_tests))
        return RUN_ALL_TESTS();

    juce::ScopedJuceInitialiser_GUI juce;
    tolerateMissingWindowManager();
    corvella::testing::TemporaryFolder samples;
    corvella::testing::writeSampleFolder (samples.get());
    ::setenv ("KALVO_CORVELLA_SAMPLES", samples.get().getFullPathName().toRawUTF8(), 1);
    corvella::installEditorFactory();
    return RUN_ALL_TESTS();
}
