// The Standalone app: the plug-in in the framework's standalone window, with settings kept in
// ~/.config/Kalvo Corvella.settings. On top of the framework's app it
// - plays through a running JACK server unless an audio device has been chosen in the Audio/MIDI settings
//   (JACK and ALSA are both offered there, and a choice made there is kept),
// - takes MIDI from JACK as well ("Kalvo Corvella MIDI:midi_in") while a JACK server runs,
// - treats SIGTERM and SIGINT (a session manager or a terminal closing it) as closing the window: the sound
//   and the audio settings are saved before it quits.

#include <juce_core/system/juce_TargetPlatform.h>

#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "plugin/standalone/JackMidiInput.h"

#include <atomic>
#include <csignal>

namespace corvella
{
namespace
{
std::atomic<bool> terminationRequested{false};

extern "C" void requestTermination (int)
{
    terminationRequested.store (true);
}

void installTerminationHandlers()
{
    struct sigaction action = {};
    action.sa_handler = requestTermination;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
}

/** Takes JACK when its server runs and the user has not chosen an audio device (none saved). Not kept as a
    choice: each start without a saved choice looks again, so a start without the server uses the default
    device. */
void preferRunningJack (juce::AudioDeviceManager& devices, juce::PropertiesFile* settings)
{
    if (settings == nullptr || settings->getXmlValue ("audioSetup") != nullptr)
        return;
    for (auto* type : devices.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != "JACK")
            continue;
        type->scanForDevices();
        if (type->getDeviceNames (false).isEmpty())
            return;
        devices.setCurrentAudioDeviceType ("JACK", false);
        return;
    }
}
} // namespace

class StandaloneApp final : public juce::JUCEApplication, private juce::Timer
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        installTerminationHandlers();
        auto* settings = appProperties.getUserSettings();
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId), settings,
            false);
        preferRunningJack (mainWindow->getDeviceManager(), settings);
        jackMidi.start (getApplicationName(), mainWindow->pluginHolder->player.getMidiMessageCollector());
        mainWindow->setVisible (true);
        startTimer (100);
    }

    void shutdown() override
    {
        stopTimer();
        jackMidi.stop();
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
        {
            mainWindow->pluginHolder->savePluginState();
            mainWindow->pluginHolder->saveAudioDeviceState();
        }

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    void timerCallback() override
    {
        if (terminationRequested.exchange (false))
        {
            stopTimer();
            systemRequestedQuit();
        }
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    JackMidiInput jackMidi;
};
} // namespace corvella

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new corvella::StandaloneApp();
}
