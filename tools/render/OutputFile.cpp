#include "tools/render/OutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvella::render
{
namespace
{
/** Writes through a file descriptor as it is (no seeking): standard output, a FIFO, a device. The first
    failed write is kept, with the system's reason. */
class DescriptorStream final : public juce::OutputStream
{
public:
    explicit DescriptorStream (int fdToUse)
        : fd (fdToUse)
    {
    }
    ~DescriptorStream() override { ::close (fd); }

    bool write (const void* data, size_t numBytes) override
    {
        const auto* bytes = static_cast<const char*> (data);
        while (numBytes > 0 && error.isEmpty())
        {
            const auto written = ::write (fd, bytes, numBytes);
            if (written < 0)
            {
                if (errno == EINTR)
                    continue;
                error = std::strerror (errno);
                break;
            }
            bytes += written;
            numBytes -= (size_t)written;
            position += written;
        }
        return error.isEmpty();
    }
    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return position; }

    const juce::String& getError() const noexcept { return error; }

private:
    int fd;
    juce::int64 position = 0;
    juce::String error;
};

/** Hands the bytes to the output's stream and reports a failure with the system's reason when it has one. */
juce::Result deliver (const juce::MemoryBlock& bytes, PendingFile& file)
{
    auto stream = file.takeStream();
    const auto failed = [&file] (const juce::String& reason)
    {
        return juce::Result::fail ("Cannot write the output file: " + file.describe() +
                                   (reason.isNotEmpty() ? " (" + reason + ")" : juce::String()));
    };
    if (stream == nullptr)
        return failed ({});
    const bool written = stream->write (bytes.getData(), bytes.getSize());
    stream->flush();
    if (auto* descriptor = dynamic_cast<DescriptorStream*> (stream.get()); descriptor != nullptr)
        return descriptor->getError().isEmpty() ? juce::Result::ok() : failed (descriptor->getError());
    if (auto* fileStream = dynamic_cast<juce::FileOutputStream*> (stream.get()); fileStream != nullptr)
        if (fileStream->getStatus().failed())
            return failed (fileStream->getStatus().getErrorMessage());
    return written ? juce::Result::ok() : failed ({});
}
} // namespace

juce::File followLinks (juce::File file)
{
    for (int hops = 0; hops < 40 && file.isSymbolicLink(); ++hops)
        file = file.getLinkedTarget();
    return file;
}

PendingFile::PendingFile() = default;
PendingFile::~PendingFile() = default;

juce::String PendingFile::describe() const
{
    return toStandardOutput ? juce::String ("standard output") : target.getFullPathName();
}

juce::Result PendingFile::openStandardOutput (int fd)
{
    toStandardOutput = true;
    if (fd < 0)
        return juce::Result::fail ("Cannot write to standard output.");
    stream = std::make_unique<DescriptorStream> (fd);
    return juce::Result::ok();
}

juce::Result PendingFile::open (const juce::File& file)
{
    target = file;

    const auto cannotWrite = juce::Result::fail ("Cannot write the output file: " + file.getFullPathName());
    const auto real = followLinks (file);
    struct stat info = {};
    if (::stat (real.getFullPathName().toRawUTF8(), &info) == 0 && !S_ISREG (info.st_mode))
    {
        if (S_ISBLK (info.st_mode) || S_ISSOCK (info.st_mode))
            return juce::Result::fail ("The output is a " +
                                       juce::String (S_ISBLK (info.st_mode) ? "block device" : "socket") +
                                       ", not written: " + file.getFullPathName());
        if (!S_ISFIFO (info.st_mode) && !S_ISCHR (info.st_mode))
            return cannotWrite; // a folder
        // Written through as it is: no creation, no truncation, never replaced.
        const int fd = ::open (real.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return juce::Result::fail ("Cannot write the output file: " + file.getFullPathName() + " (" +
                                       juce::String (std::strerror (errno)) + ")");
        stream = std::make_unique<DescriptorStream> (fd);
        return juce::Result::ok();
    }

    if (!real.getParentDirectory().isDirectory())
        return cannotWrite;
    temporary = std::make_unique<juce::TemporaryFile> (real, juce::TemporaryFile::useHiddenFile);
    auto fileStream = std::make_unique<juce::FileOutputStream> (temporary->getFile(), 1 << 16);
    if (!fileStream->openedOk())
    {
        temporary.reset();
        return cannotWrite;
    }
    stream = std::move (fileStream);
    return juce::Result::ok();
}

juce::Result PendingFile::commit()
{
    stream.reset();
    if (temporary == nullptr)
        return juce::Result::ok();
    if (!temporary->getFile().existsAsFile())
        return juce::Result::fail ("Cannot write the output file: " + target.getFullPathName());
    if (!temporary->overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace the output file: " + target.getFullPathName());
    temporary.reset();
    return juce::Result::ok();
}

juce::Result writeWave (const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample, PendingFile& file)
{
    // Encoded in memory first: the header's sizes are only known at the end, and a FIFO or standard output
    // cannot be rewound to fill them in.
    juce::MemoryBlock bytes;
    {
        auto* memory = new juce::MemoryOutputStream (bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (memory, sampleRate, (unsigned int)audio.getNumChannels(), bitsPerSample, {}, 0));
        if (writer == nullptr)
        {
            delete memory;
            return juce::Result::fail ("Cannot write the output file: " + file.describe());
        }
        if (!writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return juce::Result::fail ("Cannot write the output file: " + file.describe());
    }
    return deliver (bytes, file);
}

juce::Result writeText (const juce::String& text, PendingFile& file)
{
    const auto utf8 = text.toUTF8();
    return deliver (juce::MemoryBlock (utf8.getAddress(), utf8.sizeInBytes() - 1), file);
}

juce::Result writePng (const juce::Image& image, PendingFile& file)
{
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream memory (bytes, false);
        juce::PNGImageFormat png;
        if (!png.writeImageToStream (image, memory))
            return juce::Result::fail ("Cannot write the output file: " + file.describe());
    }
    return deliver (bytes, file);
}

} // namespace corvella::render
