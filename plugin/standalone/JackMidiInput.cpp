/*
 * Opens a JACK client of its own and forwards short MIDI events to a juce::MidiMessageCollector.
 * start() loads the library, opens the client, fills in the collector, the frame length and the
 * port, and activates last, because process() reads those fields on JACK's thread without a lock.
 * close() undoes this, while the library handle stays open for a later start() until the
 * destructor. The client pointer doubles as the running state.
 */
#include "plugin/standalone/JackMidiInput.h"

#include <dlfcn.h>
#include <jack/jack.h>
#include <jack/midiport.h>

namespace corvella
{
struct JackMidiInput::Impl
{
    // The few JACK calls the input needs, taken from the library at run time so the app also runs where JACK
    // is not installed.
    void* library = nullptr;
    // decltype takes the signatures from the JACK headers without referring to the symbols at link
    // time; load() fills the pointers.
    decltype (&::jack_client_open) clientOpen = nullptr;
    decltype (&::jack_client_close) clientClose = nullptr;
    decltype (&::jack_port_register) portRegister = nullptr;
    decltype (&::jack_set_process_callback) setProcessCallback = nullptr;
    decltype (&::jack_activate) activate = nullptr;
    decltype (&::jack_deactivate) deactivate = nullptr;
    decltype (&::jack_port_get_buffer) portGetBuffer = nullptr;
    decltype (&::jack_midi_get_event_count) midiEventCount = nullptr;
    decltype (&::jack_midi_event_get) midiEventGet = nullptr;
    decltype (&::jack_get_sample_rate) sampleRate = nullptr;

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    juce::MidiMessageCollector* collector = nullptr;
    // Replaced in start() by the client's own rate. At 48000 Hz an event at frame 480 is stamped
    // 10 ms after the block's clock reading.
    double secondsPerFrame = 1.0 / 48000.0;

    bool load()
    {
        if (library == nullptr)
            library = dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return false;
        const auto get = [this] (auto& function, const char* name)
        {
            function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (library, name));
            return function != nullptr;
        };
        // The chain ends at the first symbol not found, so later pointers can still be null when
        // this is false. start() then returns before a client exists, and close() calls through
        // none of them.
        return get (clientOpen, "jack_client_open") && get (clientClose, "jack_client_close") &&
               get (portRegister, "jack_port_register") && get (setProcessCallback, "jack_set_process_callback") &&
               get (activate, "jack_activate") && get (deactivate, "jack_deactivate") &&
               get (portGetBuffer, "jack_port_get_buffer") && get (midiEventCount, "jack_midi_get_event_count") &&
               get (midiEventGet, "jack_midi_event_get") && get (sampleRate, "jack_get_sample_rate");
    }

    static int process (jack_nframes_t frames, void* arg) noexcept
    {
        auto& self = *static_cast<Impl*> (arg);
        void* buffer = self.portGetBuffer (self.port, frames);
        const auto count = self.midiEventCount (buffer);
        // One clock reading serves the whole block, and the frame offsets keep the spacing of its
        // events. The collector expects seconds on this same clock.
        const auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;
        for (uint32_t i = 0; i < count; ++i)
        {
            jack_midi_event_t event;
            if (self.midiEventGet (&event, buffer, i) != 0 || event.size == 0 || event.size > 3)
                continue;
            // Three bytes or fewer: the message keeps them inline, nothing is allocated here.
            juce::MidiMessage message (event.buffer, static_cast<int> (event.size),
                                       now + event.time * self.secondsPerFrame);
            self.collector->addMessageToQueue (message);
        }
        return 0;
    }

    void close()
    {
        if (client != nullptr)
        {
            // Deactivating first ends the callbacks before the client they use is closed.
            deactivate (client);
            clientClose (client);
        }
        client = nullptr;
        port = nullptr;
    }
};

JackMidiInput::JackMidiInput()
    : impl (std::make_unique<Impl>())
{
}

JackMidiInput::~JackMidiInput()
{
    // The client has to go before the library, since close() calls functions inside it.
    stop();
    if (impl->library != nullptr)
        dlclose (impl->library);
}

bool JackMidiInput::start (const juce::String& appName, juce::MidiMessageCollector& collector)
{
    stop();
    if (!impl->load())
        return false;
    jack_status_t status{};
    impl->client = impl->clientOpen ((appName + " MIDI").toRawUTF8(), JackNoStartServer, &status);
    if (impl->client == nullptr)
        return false;
    impl->collector = &collector;
    // jmax keeps a reported rate of 0 from dividing by zero.
    impl->secondsPerFrame = 1.0 / juce::jmax (1u, impl->sampleRate (impl->client));
    impl->port = impl->portRegister (impl->client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (impl->port == nullptr || impl->setProcessCallback (impl->client, &Impl::process, impl.get()) != 0 ||
        impl->activate (impl->client) != 0)
    {
        // Closing here resets the client pointer, so isRunning() does not report a half-built
        // input.
        impl->close();
        return false;
    }
    return true;
}

void JackMidiInput::stop()
{
    impl->close();
}

bool JackMidiInput::isRunning() const noexcept
{
    return impl->client != nullptr;
}
} // namespace corvella
