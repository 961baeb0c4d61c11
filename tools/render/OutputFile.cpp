/*
 * Delivers finished render output to a regular file, a FIFO, a character device or standard output
 * through one interface. PendingFile holds the opened target, while the write functions encode the
 * complete WAV, text or PNG in memory and pass it to deliver(), which takes the stream and writes
 * the bytes front to back without seeking. A regular file receives them under a temporary name, so
 * a successful write must be followed by commit() to put it in place. The other targets get the
 * bytes directly, and commit() has nothing to move for them.
 */
#include "tools/render/OutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <png.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    // The stream owns the descriptor. It closes when deliver() returns, which is what lets the
    // reader of a FIFO see the end of the data.
    ~DescriptorStream() override { ::close (fd); }

    bool write (const void* data, size_t numBytes) override
    {
        const auto* bytes = static_cast<const char*> (data);
        // The system may accept only part of a block: if a pipe takes 65536 of 100000 bytes, the
        // loop goes on with the remaining 34464. Once an error is kept, later calls write nothing
        // and return false.
        while (numBytes > 0 && error.isEmpty())
        {
            const auto written = ::write (fd, bytes, numBytes);
            if (written < 0)
            {
                // A signal interrupted the call before any byte was written, so the same bytes are
                // tried again.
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
    // Taking the stream makes this a one-time step; a second delivery to the same file finds
    // nullptr and fails. The local pointer also closes the stream on return, before commit() moves
    // the file.
    auto stream = file.takeStream();
    const auto failed = [&file] (const juce::String& reason)
    {
        return juce::Result::fail ("Cannot write the output file: " + file.describe() +
                                   (reason.isNotEmpty() ? " (" + reason + ")" : juce::String()));
    };
    if (stream == nullptr)
        return failed ({});
    const bool written = stream->write (bytes.getData(), bytes.getSize());
    // A file stream may still hold bytes in its buffer, so an error such as a full disk can first
    // appear here. The status is therefore read after the flush, not just taken from write().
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
    // The limit ends a circle of links, such as two that point at each other; the link reached by
    // then is returned.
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
    // Set before the check so that describe() names standard output after a failure too.
    toStandardOutput = true;
    if (fd < 0)
        return juce::Result::fail ("Cannot write to standard output.");
    stream = std::make_unique<DescriptorStream> (fd);
    return juce::Result::ok();
}

juce::Result PendingFile::open (const juce::File& file)
{
    // Keeps the path as it was given for messages, while the writing goes to the file its links
    // lead to.
    target = file;

    const auto cannotWrite = juce::Result::fail ("Cannot write the output file: " + file.getFullPathName());
    const auto real = followLinks (file);
    struct stat info = {};
    // A path that does not exist makes stat() fail and goes on to the temporary file below, as
    // does an existing regular file.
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
        // Opening a FIFO for writing waits until some process opens it for reading, so open() can
        // block before this line.
        if (fd < 0)
            return juce::Result::fail ("Cannot write the output file: " + file.getFullPathName() + " (" +
                                       juce::String (std::strerror (errno)) + ")");
        stream = std::make_unique<DescriptorStream> (fd);
        return juce::Result::ok();
    }

    // Missing folders are not created.
    if (!real.getParentDirectory().isDirectory())
        return cannotWrite;
    // Built from the resolved path, so the final move replaces the real file and leaves the links
    // alone. The temporary file lies in the same folder, and its object deletes it if it is never
    // moved.
    temporary = std::make_unique<juce::TemporaryFile> (real, juce::TemporaryFile::useHiddenFile);
    auto fileStream = std::make_unique<juce::FileOutputStream> (temporary->getFile(), 1 << 16);
    if (!fileStream->openedOk())
    {
        // Dropped so that isRegularFile() does not answer true for an output that failed to open.
        temporary.reset();
        return cannotWrite;
    }
    stream = std::move (fileStream);
    return juce::Result::ok();
}

// Nothing here knows whether the write succeeded: whatever the temporary file holds replaces the
// target. Call it only after the write function returned ok.
juce::Result PendingFile::commit()
{
    // Closes a stream that was never taken, so the file is not open while it is moved.
    stream.reset();
    if (temporary == nullptr)
        return juce::Result::ok();
    if (!temporary->getFile().existsAsFile())
        return juce::Result::fail ("Cannot write the output file: " + target.getFullPathName());
    if (!temporary->overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace the output file: " + target.getFullPathName());
    // From here on isRegularFile() answers false, so ask it before committing; a second commit()
    // does nothing and returns ok.
    temporary.reset();
    return juce::Result::ok();
}

juce::Result writeWave (const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample, PendingFile& file)
{
    // Encoded in memory first: the header's sizes are only known at the end, and a FIFO or standard output
    // cannot be rewound to fill them in.
    juce::MemoryBlock bytes;
    {
        // Room for the whole file up front (the header's chunks fit in the spare kilobytes): a memory stream
        // grows a megabyte at a time, copying everything it holds each time.
        bytes.setSize (
            (size_t)audio.getNumSamples() * (size_t)audio.getNumChannels() * (size_t)(bitsPerSample / 8) + 4096, false);
        // Writes from the start of the reserved block, not after it. One second of 24-bit stereo
        // at 48 kHz reserves 48000 * 2 * 3 + 4096 = 292096 bytes; the stream trims the block to
        // what was written when it is destroyed.
        auto* memory = new juce::MemoryOutputStream (bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (memory, sampleRate, (unsigned int)audio.getNumChannels(), bitsPerSample, {}, 0));
        // The writer owns the stream only if it was created, so on failure the stream has to be
        // deleted by hand.
        if (writer == nullptr)
        {
            delete memory;
            return juce::Result::fail ("Cannot write the output file: " + file.describe());
        }
        if (!writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return juce::Result::fail ("Cannot write the output file: " + file.describe());
    }
    // Must stay outside the inner scope: destroying the writer there completes the header and
    // deletes the stream, and only then is `bytes` final.
    return deliver (bytes, file);
}

juce::Result writeText (const juce::String& text, PendingFile& file)
{
    const auto utf8 = text.toUTF8();
    // sizeInBytes() counts the terminating zero, which must not end up in the file.
    return deliver (juce::MemoryBlock (utf8.getAddress(), utf8.sizeInBytes() - 1), file);
}

bool encodePng (const juce::Image& image, juce::MemoryBlock& out)
{
    // Cleared first, so that every false return leaves the block empty.
    out.reset();
    if (!image.isValid())
        return false;
    const int width = image.getWidth(), height = image.getHeight();
    const bool alpha = image.hasAlphaChannel();
    const int channels = alpha ? 4 : 3;

    // Every row converted up front, so nothing with a destructor lives between the error jump and its target.
    std::vector<uint8_t> rows ((size_t)width * (size_t)height * (size_t)channels);
    // These point into `rows`, which must not be resized from here on.
    std::vector<png_bytep> rowPointers ((size_t)height);
    {
        // The inner scope ends the pixel access before setjmp(), so no jump can skip its
        // destructor.
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < height; ++y)
        {
            // Widened before multiplying, because a large picture can exceed an int: 30000 by
            // 30000 pixels with 4 channels is 3.6 billion bytes.
            auto* dst = rows.data() + (size_t)y * (size_t)width * (size_t)channels;
            rowPointers[(size_t)y] = dst;
            // Opaque RGB pixels are copied straight from memory, without building a colour object
            // for each one.
            if (!alpha && pixels.pixelFormat == juce::Image::RGB)
            {
                for (int x = 0; x < width; ++x)
                {
                    const auto* p = reinterpret_cast<const juce::PixelRGB*> (pixels.getPixelPointer (x, y));
                    *dst++ = p->getRed();
                    *dst++ = p->getGreen();
                    *dst++ = p->getBlue();
                }
                continue;
            }
            for (int x = 0; x < width; ++x)
            {
                const auto colour = pixels.getPixelColour (x, y); // straight (not premultiplied) components
                *dst++ = colour.getRed();
                *dst++ = colour.getGreen();
                *dst++ = colour.getBlue();
                if (alpha)
                    *dst++ = colour.getAlpha();
            }
        }
    }

    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png != nullptr ? png_create_info_struct (png) : nullptr;
    // `info` is null if either creation failed, so one test covers both.
    if (info == nullptr)
    {
        png_destroy_write_struct (&png, nullptr);
        return false;
    }
    // Returns 0 when first reached. An error in a later libpng call jumps back here with a nonzero
    // value, and the partly written bytes are dropped.
    if (setjmp (png_jmpbuf (png)) != 0)
    {
        png_destroy_write_struct (&png, &info);
        out.reset();
        return false;
    }
    png_set_write_fn (
        png, &out,
        [] (png_structp p, png_bytep data, png_size_t length)
        { static_cast<juce::MemoryBlock*> (png_get_io_ptr (p))->append (data, length); },
        nullptr);
    // A render's picture is written once and looked at: fast compression with one fixed row filter encodes it
    // several times faster than the exhaustive defaults, for a slightly larger file of the same pixels.
    png_set_compression_level (png, 1);
    // The Sub filter stores each byte as its difference from the same channel of the pixel to the
    // left, so flat areas become runs of zeros.
    png_set_filter (png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR (png, info, (png_uint_32)width, (png_uint_32)height, 8,
                  alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                  PNG_FILTER_TYPE_BASE);
    // libpng keeps only the pointers, so `rows` and `rowPointers` must live until png_write_png()
    // has finished.
    png_set_rows (png, info, rowPointers.data());
    png_write_png (png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct (&png, &info);
    return true;
}

juce::Result writePng (const juce::Image& image, PendingFile& file)
{
    juce::MemoryBlock bytes;
    // A failed encoding returns before the stream is taken, so the pending file is still unwritten
    // and should not be committed.
    if (!encodePng (image, bytes))
        return juce::Result::fail ("Cannot write the output file: " + file.describe());
    return deliver (bytes, file);
}

} // namespace corvella::render
