#include "tools/render/OutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

namespace corvella::render
{

juce::Result PendingFile::open (const juce::File& file)
{
    target = file;
    const auto cannotWrite = juce::Result::fail ("Cannot write the output file: " + file.getFullPathName());
    if (file.isDirectory() || !file.getParentDirectory().isDirectory())
        return cannotWrite;

    temporary = std::make_unique<juce::TemporaryFile> (file, juce::TemporaryFile::useHiddenFile);
    stream = std::make_unique<juce::FileOutputStream> (temporary->getFile(), 1 << 16);
    if (!stream->openedOk())
    {
        stream.reset();
        temporary.reset();
        return cannotWrite;
    }
    return juce::Result::ok();
}

juce::Result PendingFile::commit()
{
    if (temporary == nullptr || !temporary->getFile().existsAsFile())
        return juce::Result::fail ("Cannot write the output file: " + target.getFullPathName());
    stream.reset();
    if (!temporary->overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace the output file: " + target.getFullPathName());
    temporary.reset();
    return juce::Result::ok();
}

juce::Result writeWave (const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample, PendingFile& file)
{
    const auto failed = juce::Result::fail ("Cannot write the output file: " + file.getTarget().getFullPathName());
    auto stream = file.takeStream();
    if (stream == nullptr)
        return failed;

    auto* raw = stream.get();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (raw, sampleRate, (unsigned int)audio.getNumChannels(), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return failed;
    static_cast<void> (stream.release()); // the writer owns it now

    if (!writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) || !writer->flush() ||
        raw->getStatus().failed())
        return failed;
    writer.reset();
    return juce::Result::ok();
}

juce::Result writePng (const juce::Image& image, PendingFile& file)
{
    const auto failed = juce::Result::fail ("Cannot write the output file: " + file.getTarget().getFullPathName());
    auto stream = file.takeStream();
    if (stream == nullptr)
        return failed;

    juce::PNGImageFormat png;
    if (!png.writeImageToStream (image, *stream))
        return failed;
    stream->flush();
    if (stream->getStatus().failed())
        return failed;
    stream.reset();
    return juce::Result::ok();
}

} // namespace corvella::render
