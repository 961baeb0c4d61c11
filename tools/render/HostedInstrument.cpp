/*
 * Hosts a VST3 instrument offline and plays a score through it into a stereo buffer.
 * HostedInstrument::load creates the plug-in, its state can then be read or replaced, and
 * renderScore prepares it, feeds it block by block and collects the audio. A block ends early
 * wherever a parameter change or a controller is due, so that both take effect on a block's first
 * sample. Seeding, string channels and note records go through the plug-in's note log port, whose
 * version decides what is on offer. trimmedLength then measures how much of a finished render is
 * worth keeping.
 */
#include "tools/render/HostedInstrument.h"

#include "tools/render/CallPlan.h"

#include "params/ParameterTable.h"

#if __GNUC__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
#endif
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#if __GNUC__
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvella::render
{
namespace
{
// Child element of the host's XML state that carries the component's own state as base64 text;
// reading and replacing the state both go by this tag.
constexpr const char* componentStateTag = "IComponent";

/** Play head for the offline render: the transport runs, and tempo, metre and musical
    position follow the score at the first sample of each block. */
class ScorePlayHead final : public juce::AudioPlayHead
{
public:
    ScorePlayHead (const MidiScore& s, double rate)
        : score (s)
        , sampleRate (rate)
    {
    }

    // Must be called before each processBlock, since every figure the plug-in asks for is derived
    // from this one sample position.
    void setPosition (juce::int64 samples) noexcept { position = samples; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        // Position 96000 at 48000 Hz is 2 s, and tempo, metre and beat are all looked up in the
        // score at that time.
        const double seconds = (double)position / sampleRate;
        const auto [numerator, denominator] = score.timeSignatureAt (seconds);
        PositionInfo info;
        info.setTimeInSamples (position);
        info.setTimeInSeconds (seconds);
        info.setBpm (score.tempoAt (seconds));
        info.setTimeSignature (TimeSignature{numerator, denominator});
        info.setPpqPosition (score.ppqAt (seconds));
        info.setPpqPositionOfLastBarStart (score.barStartPpqAt (seconds));
        info.setIsPlaying (true);
        info.setIsRecording (false);
        info.setIsLooping (false);
        return info;
    }

private:
    // Held by reference, so the score must outlive the play head.
    const MidiScore& score;
    double sampleRate;
    juce::int64 position = 0;
};

// The host's wrapping of the plug-in state as XML, or nullptr when the bytes are not in JUCE's
// binary XML form. The instrument's own document sits one layer further in.
std::unique_ptr<juce::XmlElement> readHostState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int)block.getSize());
}
} // namespace

HostedInstrument::~HostedInstrument()
{
    if (instance != nullptr)
        instance->releaseResources();
}

juce::Result HostedInstrument::load (const juce::File& bundle, double rate, int block,
                                     std::unique_ptr<HostedInstrument>& out)
{
    const auto& path = bundle.getFullPathName();
    if (!bundle.exists())
        return juce::Result::fail ("Plug-in not found: " + path);

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);

    // The first instrument in the bundle wins; effects listed before it are passed over.
    const juce::PluginDescription* chosen = nullptr;
    for (auto* type : types)
        if (type->isInstrument)
        {
            chosen = type;
            break;
        }
    if (chosen == nullptr)
        return juce::Result::fail ("Cannot load the plug-in (no VST3 instrument in it): " + path);

    juce::String error;
    auto loaded = format.createInstanceFromDescription (*chosen, rate, block, error);
    if (loaded == nullptr)
        return juce::Result::fail ("Cannot load the plug-in: " + path + (error.isEmpty() ? "" : " (" + error + ")"));

    if (loaded->getTotalNumOutputChannels() != 2)
    {
        // Hosts ask for the main layout they want; this instrument offers stereo only.
        auto layout = loaded->getBusesLayout();
        if (layout.outputBuses.isEmpty())
            return juce::Result::fail ("The plug-in has no audio output: " + path);
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        // The channel count is read again after the layout is accepted, because the copy loop in
        // renderScore relies on two output channels.
        if (!loaded->setBusesLayout (layout) || loaded->getTotalNumOutputChannels() != 2)
            return juce::Result::fail ("The plug-in has no stereo output: " + path);
    }

    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<HostedInstrument> hosted (new HostedInstrument());
    hosted->sampleRate = rate;
    hosted->blockSize = block;
    loaded->setNonRealtime (true);
    hosted->instance = std::move (loaded);
    // The caller's pointer is replaced only on success; on the failures above it keeps what it
    // held.
    out = std::move (hosted);
    return juce::Result::ok();
}

// Unwraps two layers: the host's XML gives the base64 text of the component, and the decoded bytes
// give the instrument's XML. A failure at either layer gives nullptr.
std::unique_ptr<juce::XmlElement> HostedInstrument::getStateDocument() const
{
    auto host = readHostState (*instance);
    if (host == nullptr)
        return nullptr;
    auto* component = host->getChildByName (componentStateTag);
    if (component == nullptr)
        return nullptr;
    juce::MemoryBlock bytes;
    if (!bytes.fromBase64Encoding (component->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int)bytes.getSize());
}

// Starts from the plug-in's current host state and swaps only the component element, so that
// anything else the host keeps there goes back unchanged.
juce::Result HostedInstrument::setStateDocument (const juce::XmlElement& document)
{
    auto host = readHostState (*instance);
    if (host == nullptr)
        return juce::Result::fail ("The plug-in gives no state that a host can restore.");

    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (document, bytes);
    // Old elements go first: getStateDocument reads the first one with this tag, and a leftover
    // would hide the new state.
    host->deleteAllChildElementsWithTagName (componentStateTag);
    host->createNewChildElement (componentStateTag)->addTextElement (bytes.toBase64Encoding());

    juce::MemoryBlock hostBytes;
    juce::AudioProcessor::copyXmlToBinary (*host, hostBytes);
    instance->setStateInformation (hostBytes.getData(), (int)hostBytes.getSize());
    return juce::Result::ok();
}

int HostedInstrument::getLatencySamples() const noexcept
{
    // The plug-in announces a new latency to its host asynchronously, on a message loop this
    // offline host never runs; a VST3 host may always ask the audio processor itself.
    struct LatencyQuery final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            Steinberg::Vst::IAudioProcessor* processor = nullptr;
            auto* component = client.getIComponentPtr();
            if (component != nullptr &&
                component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**)&processor) ==
                    Steinberg::kResultOk &&
                processor != nullptr)
            {
                latency = (int)processor->getLatencySamples();
                // A successful queryInterface adds a reference, which is given back here.
                processor->release();
            }
        }
        // Stays -1 when the processor could not be asked, which sends the caller to JUCE's own
        // figure; 0 is a real answer.
        int latency = -1;
    } query;
    instance->getExtensions (query);
    if (query.latency >= 0)
        return query.latency;
    return std::max (0, instance->getLatencySamples());
}

double HostedInstrument::getTailSeconds (double cap) const noexcept
{
    const double tail = instance->getTailLengthSeconds();
    // Written as a negated test so that NaN also counts as no tail. An infinite tail passes and is
    // cut to the cap below.
    if (!(tail > 0.0))
        return 0.0;
    return std::min (tail, cap);
}

juce::AudioProcessorParameter* HostedInstrument::findParameter (const juce::String& id) const
{
    // The VST3 wrapper publishes every parameter under the 31-bit hash of its ID.
    const auto vstId = juce::String ((juce::uint32)id.hashCode() & 0x7fffffffu);
    // Parameters that are not of the hosted kind carry no ID to compare and are skipped.
    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == vstId)
                return p;
    return nullptr;
}

// Tries the value as text in the parameter's own units first and accepts it only if it reads back
// close enough; otherwise it takes the value as a step index. It changes nothing on the parameter
// itself.
juce::Result HostedInstrument::normalisedValue (juce::AudioProcessorParameter& parameter, double value, float& out)
{
    // Leaves room for the rounding in the displayed text: 0.06 for values up to 30, then 0.2
    // percent, so 1000 may read back as 998 to 1002.
    const double tolerance = std::max (0.06, std::abs (value) * 0.002);

    // Numeric parameters: the plug-in parses its own units.
    const float parsed = juce::jlimit (0.0f, 1.0f, parameter.getValueForText (juce::String (value)));
    // The second condition guards short lists of names. If the first choice's name began with "2",
    // the value 2 could read back as 2 while parsing to step 0, so a nonzero value that lands on 0
    // is left to the index rule below.
    if (std::abs (parameter.getText (parsed, 64).getDoubleValue() - value) <= tolerance &&
        !(parameter.isDiscrete() && parameter.getNumSteps() <= 64 && value != 0.0 && parsed == 0.0f))
    {
        out = parsed;
        return juce::Result::ok();
    }

    // Choices and switches show names: their value is an index over the steps.
    const int steps = parameter.getNumSteps();
    // Only whole numbers within the steps count as an index, and the upper limit keeps out
    // parameters whose step count is so large that they are continuous in effect. With 5 steps,
    // index 3 becomes 3 / 4 = 0.75.
    if (steps >= 2 && steps <= 4096 && value >= 0.0 && value <= steps - 1 && value == std::floor (value))
    {
        out = (float)(value / (steps - 1));
        return juce::Result::ok();
    }
    return juce::Result::fail ("Value " + juce::String (value) + " is out of range for " + parameter.getName (64) +
                               ".");
}

// Asks the plug-in's component for the port by its interface ID. A port reporting a version below
// 1 is treated as absent; seeding needs version 2 and string channels version 3.
NoteLogPort* HostedInstrument::openNoteLog() const
{
    struct LogQuery final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            void* object = nullptr;
            auto* component = client.getIComponentPtr();
            if (component != nullptr &&
                component->queryInterface (NoteLogPort::interfaceId, &object) == Steinberg::kResultOk &&
                object != nullptr)
                port = static_cast<NoteLogPort*> (object);
        }
        NoteLogPort* port = nullptr;
    } query;
    instance->getExtensions (query);
    return query.port != nullptr && query.port->getVersion() >= 1 ? query.port : nullptr;
}

juce::Result HostedInstrument::useStringChannels (int base, bool reversed) const
{
    auto* port = openNoteLog();
    // The version is tested before the call, since an older port does not offer setStringChannels.
    if (port == nullptr || port->getVersion() < 3)
        return juce::Result::fail ("This plug-in does not take string channels.");
    port->setStringChannels (base, reversed ? 1 : 0);
    return juce::Result::ok();
}

juce::Result HostedInstrument::seedRandom (uint32_t seed) const
{
    auto* port = openNoteLog();
    if (port == nullptr || port->getVersion() < 2)
        return juce::Result::fail ("This plug-in cannot be seeded, so its humanize would not follow --seed.");
    port->setRandomSeed (seed);
    return juce::Result::ok();
}

// Order matters here: changes are resolved, the plug-in is prepared, latency and tail are read,
// the old note log is emptied, and only then do blocks run. Time in the loop is counted in plug-in
// samples, which run ahead of the collected audio by the latency.
juce::Result renderScore (HostedInstrument& instrument, const MidiScore& score,
                          const std::vector<ParameterChange>& changes, double tailCapSeconds,
                          const std::function<bool (double)>& progress, RenderOutcome& out, NoteLogPort* noteLog)
{
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();

    auto& plugin = instrument.getInstance();
    const double rate = instrument.getSampleRate();
    const int block = instrument.getBlockSize();

    auto sampleOf = [rate] (double seconds) { return (juce::int64)std::llround (seconds * rate); };

    // Resolve every change before anything plays, so a bad one fails the render at once.
    struct Automation
    {
        juce::int64 sample;
        juce::AudioProcessorParameter* parameter;
        float value;
    };
    // Kept in the order of changes and consumed from the front, so changes must come sorted by
    // time; one out of order would wait for those ahead of it.
    std::vector<Automation> automation;
    for (const auto& c : changes)
    {
        // Only the instrument's own parameters can be changed from the piece, by the IDs its table gives them.
        auto* parameter = params::instrumentTable().find (c.id) >= 0 ? instrument.findParameter (c.id) : nullptr;
        if (parameter == nullptr)
            return juce::Result::fail ("The plug-in has no parameter " + c.id + " (changed at " +
                                       juce::String (c.seconds, 2) + " s).");
        float value = 0.0f;
        if (auto r = HostedInstrument::normalisedValue (*parameter, c.value, value); r.failed())
            return juce::Result::fail (r.getErrorMessage() + " (" + c.id + " at " + juce::String (c.seconds, 2) +
                                       " s)");
        // A change timed before the start is moved to sample 0 and goes in before the first block.
        automation.push_back ({std::max<juce::int64> (0, sampleOf (c.seconds)), parameter, value});
    }
    size_t nextChange = 0;

    ScorePlayHead playHead (score, rate);
    plugin.setPlayHead (&playHead);
    plugin.setNonRealtime (true);
    plugin.prepareToPlay (rate, block);

    // The latency is known once the plug-in is prepared. The tail depends on the settings the
    // piece ends with, so it is asked for again when the last event has been played.
    const int latency = instrument.getLatencySamples();
    const auto& events = score.getEvents();
    // Controllers begin calls of their own (see CallPlan): the host hands them over at a call's start.
    const auto plan = planCalls (events, rate);
    size_t nextCallStart = 0;
    // The plan may push controllers a sample or more later than their written time, so the last
    // planned sample can lie beyond the score's end.
    const auto lastEventSample = std::max ((juce::int64)std::ceil (score.getEndSeconds() * rate),
                                           plan.samples.empty() ? 0 : plan.samples.back());
    // A score of 2 s with a 1 s tail at 48000 Hz gives 144001 samples; the loop then runs for the
    // latency on top of that.
    auto lengthFor = [&] (double tailSeconds)
    { return (juce::int64)std::ceil ((score.getEndSeconds() + tailSeconds) * rate) + 1; };
    double tail = instrument.getTailSeconds (tailCapSeconds);
    bool tailFinal = false;
    juce::int64 length = lengthFor (tail);
    juce::int64 total = length + latency;
    if (lengthFor (tailCapSeconds) > (juce::int64)std::numeric_limits<int>::max())
        return juce::Result::fail ("The render would be too long.");

    out.audio.setSize (2, (int)length, false, true, false);
    out.latencySamples = latency;

    // processBlock takes input and output in the same buffer, so it needs the larger of the two
    // counts, and at least the two channels copied out below.
    const int channels = std::max (2, std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()));
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    size_t next = 0;

    // The note log is read after every block; what an earlier run left in it is not this render's.
    NoteLogEntry logged[512];
    // Empties the log in portions of up to 512 records until a read returns none. With keep false
    // the records are thrown away; without a log it does nothing.
    auto drainLog = [&] (bool keep)
    {
        if (noteLog != nullptr)
            for (int got; (got = noteLog->readNotes (logged, 512)) > 0;)
                if (keep)
                    out.notes.insert (out.notes.end(), logged, logged + got);
    };
    drainLog (false);
    out.notes.clear();
    // The count of dropped notes is compared with this starting value, so that losses from before
    // this render do not fail it.
    const auto droppedBefore = noteLog != nullptr ? noteLog->getDroppedNotes() : 0u;

    for (juce::int64 pos = 0; pos < total;)
    {
        // Reached once, on the first block after the last event. The new tail may lengthen or
        // shorten the render; the resize keeps the audio collected so far and clears what it adds.
        if (!tailFinal && pos > lastEventSample)
        {
            tailFinal = true;
            tail = instrument.getTailSeconds (tailCapSeconds);
            length = lengthFor (tail);
            total = length + latency;
            out.audio.setSize (2, (int)length, true, true, false);
            if (pos >= total)
                break;
        }

        // Changes due now go in before the block; the block ends where the next one is due.
        while (nextChange < automation.size() && automation[nextChange].sample <= pos)
        {
            const auto& a = automation[nextChange++];
            a.parameter->beginChangeGesture();
            a.parameter->setValueNotifyingHost (a.value);
            a.parameter->endChangeGesture();
        }
        juce::int64 end =
            std::min<juce::int64> (pos + block, tailFinal ? total : std::max (total, lastEventSample + 1));
        // Stops the block just after the last event's sample, so that the tail is asked for right
        // there and not up to a whole block later.
        if (!tailFinal)
            end = std::min (end, lastEventSample + 1);
        if (nextChange < automation.size())
            end = std::min (end, automation[nextChange].sample);
        // Starts at or before pos have been met by this block. Dropping them leaves the next one
        // beyond pos, as the loop above does for changes, so neither can cut the block to nothing.
        while (nextCallStart < plan.callStarts.size() && plan.callStarts[nextCallStart] <= pos)
            ++nextCallStart;
        if (nextCallStart < plan.callStarts.size())
            end = std::min (end, plan.callStarts[nextCallStart]);
        const int n = (int)(end - pos);
        midi.clear();
        // Takes the events planned within this block, at offsets counted from its start. A
        // controller that begins a call lands at offset 0, because the previous block was ended at
        // its sample.
        while (next < events.size() && plan.samples[next] < pos + n)
        {
            const auto& m = events[next].message;
            midi.addEvent (m.getRawData(), m.getRawDataSize(),
                           (int)std::max<juce::int64> (0, plan.samples[next] - pos));
            ++next;
        }

        // Reuses the memory already held, as block lengths vary with every split. Clearing matters
        // because the buffer is also the plug-in's input, which has to be silence.
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        playHead.setPosition (pos);
        const auto blockStarted = Clock::now();
        plugin.processBlock (buffer, midi);
        drainLog (true);
        if (pos == 0)
            out.firstBlockSeconds = std::chrono::duration<double> (Clock::now() - blockStarted).count();

        // Drop the first `latency` samples so every note lands where the score puts it.
        const juce::int64 from = std::max<juce::int64> (pos, latency);
        const juce::int64 to = std::min<juce::int64> (pos + n, (juce::int64)out.audio.getNumSamples() + latency);
        if (to > from)
            for (int ch = 0; ch < 2; ++ch)
                out.audio.copyFrom (ch, (int)(from - latency), buffer, ch, (int)(from - pos), (int)(to - from));

        // The fraction is measured against the current total, so it can jump when the final tail
        // changes the length.
        if (progress && !progress ((double)to / (double)total))
        {
            plugin.releaseResources();
            plugin.setPlayHead (nullptr);
            return juce::Result::fail ("The render was interrupted.");
        }
        pos = end;
    }

    plugin.releaseResources();
    // One more read after the release picks up records added since the last block, before the
    // overflow check.
    drainLog (true);
    plugin.setPlayHead (nullptr);
    // Lost records make the render fail even though its audio is complete, since the notes would
    // have gaps.
    if (noteLog != nullptr && noteLog->getDroppedNotes() != droppedBefore)
        return juce::Result::fail ("The instrument's note log overflowed: the annotations would be incomplete.");
    out.tailSeconds = tail;
    out.wallSeconds = std::chrono::duration<double> (Clock::now() - started).count();
    return juce::Result::ok();
}

int trimmedLength (const juce::AudioBuffer<float>& audio, double sampleRate, int minimumSamples) noexcept
{
    constexpr float threshold = 1.0e-5f; // -100 dBFS
    // Shared by the channels: each one is searched backwards only down to the latest loud sample
    // found so far, so the result is the last one in either. It stays -1 for silence.
    int last = -1;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const float* data = audio.getReadPointer (ch);
        for (int i = audio.getNumSamples() - 1; i > last; --i)
            if (std::abs (data[i]) > threshold)
            {
                last = i;
                break;
            }
    }
    // At 48000 Hz, a last loud sample of 95999 gives 96000 + 2400 = 98400. Silence gives 0, which
    // leaves the minimum to decide, and the audio's own length caps both.
    const int wanted = last < 0 ? 0 : last + 1 + (int)std::lround (0.05 * sampleRate);
    return juce::jlimit (0, audio.getNumSamples(), std::max (wanted, minimumSamples));
}

} // namespace corvella::render
