// The built Standalone app against a JACK server of its own (the dummy backend, no sound card): with no audio
// device chosen it joins the running server, plays a note sent over JACK MIDI into its JACK outputs, and on
// SIGTERM saves its sound and its window settings before it exits, as closing the window does.

#include "tests/support/DesktopFocus.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvella::test
{
namespace
{
/** A child process started with extra environment variables; SIGTERM and a wait when it is still running at the
    end, and SIGTERM from the system should this test process die first. */
class Child
{
public:
    Child (const std::vector<std::string>& command, const std::vector<std::string>& extraEnvironment)
    {
        std::vector<std::string> environment (extraEnvironment);
        for (char** e = environ; *e != nullptr; ++e)
            environment.emplace_back (*e);
        std::vector<char*> argv, envp;
        for (const auto& c : command)
            argv.push_back (const_cast<char*> (c.c_str()));
        argv.push_back (nullptr);
        for (const auto& e : environment)
            envp.push_back (const_cast<char*> (e.c_str()));
        envp.push_back (nullptr);
        // The child gets SIGTERM when this process ends, however it ends: no server is left behind.
        const auto parent = getpid();
        pid = fork();
        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit (127);
            execvpe (argv[0], argv.data(), envp.data());
            _exit (127);
        }
    }
    ~Child()
    {
        if (pid > 0 && !exited)
        {
            kill (pid, SIGTERM);
            waitFor (10000);
            if (!exited)
            {
                kill (pid, SIGKILL);
                waitFor (10000);
            }
        }
    }

    bool started() const { return pid > 0; }
    void signal (int number) const { kill (pid, number); }

    /** Waits up to `milliseconds` for the child to end; true once it has. */
    bool waitFor (int milliseconds)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<uint32_t> (milliseconds);
        while (!exited)
        {
            if (waitpid (pid, &status, WNOHANG) == pid)
                exited = true;
            else if (juce::Time::getMillisecondCounter() > deadline)
                break;
            else
                juce::Thread::sleep (20);
        }
        return exited;
    }
    bool exitedNormally() const { return exited && WIFEXITED (status) && WEXITSTATUS (status) == 0; }
    int rawStatus() const { return status; }

private:
    pid_t pid = -1;
    int status = 0;
    bool exited = false;
};

/** Our JACK client: two audio inputs whose peak it keeps, and a MIDI output sending what is queued. */
class Listener
{
public:
    explicit Listener (const std::string& server)
    {
        jack_status_t status{};
        // The server is named through JACK_DEFAULT_SERVER, for this process and the app alike.
        setenv ("JACK_DEFAULT_SERVER", server.c_str(), 1);
        client = jack_client_open ("corvella-listener", JackNoStartServer, &status);
        if (client == nullptr)
            return;
        inputs[0] = jack_port_register (client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        inputs[1] = jack_port_register (client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        midiOut = jack_port_register (client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback (client, &Listener::process, this);
        jack_activate (client);
    }
    ~Listener()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }

    bool isOpen() const { return client != nullptr; }

    bool hasPort (const char* name) const { return jack_port_by_name (client, name) != nullptr; }
    bool connect (const char* from, const char* to) const { return jack_connect (client, from, to) == 0; }
    std::string name (int input) const { return jack_port_name (inputs[input]); }
    std::string midiName() const { return jack_port_name (midiOut); }

    void queueNote (uint8_t status, uint8_t note, uint8_t velocity)
    {
        pending.store ((static_cast<uint32_t> (status) << 16) | (static_cast<uint32_t> (note) << 8) | velocity);
    }
    float takePeak() { return peak.exchange (0.0f); }

private:
    static int process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<Listener*> (arg);
        float blockPeak = 0.0f;
        for (auto* port : self.inputs)
        {
            const auto* samples = static_cast<const float*> (jack_port_get_buffer (port, frames));
            for (jack_nframes_t i = 0; i < frames; ++i)
                blockPeak = std::max (blockPeak, std::abs (samples[i]));
        }
        if (blockPeak > self.peak.load())
            self.peak.store (blockPeak);

        void* midi = jack_port_get_buffer (self.midiOut, frames);
        jack_midi_clear_buffer (midi);
        if (const auto message = self.pending.exchange (0); message != 0)
        {
            const jack_midi_data_t bytes[]{static_cast<jack_midi_data_t> (message >> 16),
                                           static_cast<jack_midi_data_t> (message >> 8),
                                           static_cast<jack_midi_data_t> (message)};
            jack_midi_event_write (midi, 0, bytes, sizeof (bytes));
        }
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* inputs[2]{};
    jack_port_t* midiOut = nullptr;
    std::atomic<uint32_t> pending{0};
    std::atomic<float> peak{0.0f};
};

/** Polls `condition` every 20 ms for up to `milliseconds`. */
template<typename Condition>
bool eventually (int milliseconds, Condition&& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<uint32_t> (milliseconds);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (20);
    }
    return true;
}

juce::File standaloneApp()
{
    return juce::File (CORVELLA_BUILT_STANDALONE);
}
} // namespace

TEST (StandaloneOnJack, PlaysThroughARunningServerAndSavesOnSigterm)
{
    const auto jackd = juce::File ("/usr/bin/jackd");
    if (!jackd.existsAsFile())
        GTEST_SKIP()
            << "no JACK server installed (scripts/setup.sh installs jackd1 or jackd2 to match the JACK present)";

    const juce::TemporaryFile homeFolder;
    const auto& home = homeFolder.getFile();
    ASSERT_TRUE (home.createDirectory());
    const auto server = "corvella-test-" + std::to_string (getpid());

    // A first start: no settings yet, so the app takes the running server; only saving creates the sound entry.
    const auto settingsFile = home.getChildFile (".config/Kalvo Corvella.settings");

    // A server that goes away must fail the test, not end it through SIGPIPE.
    std::signal (SIGPIPE, SIG_IGN);
    // JACK 1 keeps its metadata under the default server's folder whatever the server is named, and its server
    // quits at the first client when that folder is missing.
    juce::File ("/dev/shm/jack-" + juce::String (static_cast<int> (getuid())))
        .getChildFile ("default")
        .createDirectory();

    Child jack ({jackd.getFullPathName().toStdString(), "-r", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"},
                {});
    ASSERT_TRUE (jack.started());
    std::unique_ptr<Listener> listener;
    ASSERT_TRUE (eventually (60000,
                             [&]
                             {
                                 listener = std::make_unique<Listener> (server);
                                 return listener->isOpen();
                             }))
        << "the JACK server did not start";

    // The app's window takes the display's keyboard focus as it shows: the tests that need that focus wait until
    // the app has gone.
    ScopedDesktopFocus desktopFocus;
    Child app (
        {standaloneApp().getFullPathName().toStdString()},
        {"HOME=" + home.getFullPathName().toStdString(), "JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1"});
    ASSERT_TRUE (app.started());
    ASSERT_TRUE (eventually (
        120000, [&]
        { return listener->hasPort ("Kalvo Corvella:out_1") && listener->hasPort ("Kalvo Corvella MIDI:midi_in"); }))
        << "the app did not join the JACK server";

    // A client's ports show before the client is active, and JACK refuses to connect them until it is.
    const auto connectEventually = [&] (const std::string& from, const std::string& to)
    { return eventually (30000, [&] { return listener->connect (from.c_str(), to.c_str()); }); };
    ASSERT_TRUE (connectEventually ("Kalvo Corvella:out_1", listener->name (0)));
    ASSERT_TRUE (connectEventually ("Kalvo Corvella:out_2", listener->name (1)));
    ASSERT_TRUE (connectEventually (listener->midiName(), "Kalvo Corvella MIDI:midi_in"));

    // The samples load in the background (at background priority, slow on a loaded machine): the note is struck
    // again until the guitar sounds.
    float peak = 0.0f;
    eventually (120000,
                [&]
                {
                    listener->queueNote (0x90, 52, 110);
                    juce::Thread::sleep (200);
                    peak = std::max (peak, listener->takePeak());
                    listener->queueNote (0x80, 52, 0);
                    juce::Thread::sleep (50);
                    return peak > 0.01f;
                });
    EXPECT_GT (peak, 0.01f) << "no sound on the JACK outputs";
    EXPECT_LE (peak, 1.0f);

    app.signal (SIGTERM);
    ASSERT_TRUE (app.waitFor (20000)) << "the app did not quit on SIGTERM";
    EXPECT_TRUE (app.exitedNormally()) << "status " << app.rawStatus();

    juce::PropertiesFile::Options options;
    juce::PropertiesFile saved (settingsFile, options);
    EXPECT_TRUE (saved.containsKey ("windowX")) << "the window settings were not saved";

    juce::MemoryBlock savedState;
    ASSERT_TRUE (savedState.fromBase64Encoding (saved.getValue ("filterState")));
    const auto document =
        juce::AudioProcessor::getXmlFromBinary (savedState.getData(), static_cast<int> (savedState.getSize()));
    ASSERT_NE (document, nullptr) << "the sound was not saved";
    EXPECT_TRUE (document->hasTagName ("KalvoCorvellaState"));
}
} // namespace corvella::test

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
