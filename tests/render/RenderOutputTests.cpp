// Where the renderer's output goes: files named through links, FIFOs, devices, standard output, and what it
// refuses; the summary line whether or not standard output is a terminal.

#include "tests/render/RenderTestSupport.h"
#include "tests/support/WavFixtures.h"
#include "tools/render/OutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace corvella::render::testing;

namespace
{
// Takes the first list by value, so the caller's own list stays unchanged. The tests use it to put
// env and its assignments ahead of a command: {"env", "A=1"} joined with {"bash", "-c"} gives the
// four arguments in that order.
juce::StringArray joined (juce::StringArray first, const juce::StringArray& second)
{
    first.addArray (second);
    return first;
}

constexpr double bpm = 120.0;

// Uses lstat rather than stat, so a symbolic link reports itself as S_IFLNK and not the kind of
// its target. The mask drops the permission bits. A path that cannot be examined gives 0, which
// equals none of the S_IF kinds the tests compare with.
mode_t kindOf (const juce::File& file)
{
    struct stat info = {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

/** The length of a WAV held in memory, or -1 when it is not one. */
int samplesIn (const juce::MemoryBlock& bytes)
{
    juce::WavAudioFormat wav;
    // The stream reads the caller's block without copying it, so the block must outlive the
    // reader. The final true hands the stream to the format, which deletes it even when the bytes
    // are not a WAV.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    return reader != nullptr ? (int)reader->lengthInSamples : -1;
}

// Each test gets its own folder, a one-note piece and a reference render. The other outputs are
// compared with that reference byte for byte, so the tests also depend on the renderer giving
// identical bytes for identical input.
class RenderOutputs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        midi = folder.get().getChildFile ("piece.mid");
        writePiece (
            midi, bpm,
            {{1.0, juce::MidiMessage::noteOn (1, 52, (juce::uint8)100)}, {2.0, juce::MidiMessage::noteOff (1, 52)}});
        // The reference: the same render into a plain file.
        const auto run = runRenderer (renderArgs (reference));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        ASSERT_TRUE (reference.loadFileAsData (referenceBytes));
        // Without this check, an empty reference would equal an equally empty output, and the
        // comparisons in the tests would pass without any audio.
        ASSERT_GT (samplesIn (referenceBytes), 0);
    }

    // The picture is the renderer's default, so asking for one means leaving --no-picture out.
    // Tests that expect a PNG, or expect it to be withheld, must pass true; otherwise its absence
    // proves nothing.
    juce::StringArray renderArgs (const juce::File& output, bool picture = false) const
    {
        juce::StringArray args{midi.getFullPathName(), "--samples", fixtureSamples().getFullPathName(), "-o",
                               output.getFullPathName()};
        if (!picture)
            args.add ("--no-picture");
        return args;
    }

    corvella::testing::TemporaryFolder folder;
    juce::File midi;
    // This initializer calls folder.get(), so folder has to stay declared above it: members are
    // constructed in the order of their declaration.
    juce::File reference = folder.get().getChildFile ("reference.wav");
    juce::MemoryBlock referenceBytes;
};
} // namespace

TEST_F (RenderOutputs, LinksAreFollowedAndKept)
{
    // An existing file behind the link, and a link to a file not there yet.
    const auto existing = folder.get().getChildFile ("existing.wav");
    ASSERT_TRUE (existing.replaceWithText ("old"));
    const auto dangling = folder.get().getChildFile ("new.wav");
    // The first pair spells out its type so that the element type of the list can be deduced; the
    // second is then converted to it.
    for (const auto& [name, target] :
         {std::pair<const char*, juce::File>{"to an existing file", existing}, {"to a new file", dangling}})
    {
        SCOPED_TRACE (name);
        const auto link = folder.get().getChildFile (juce::String ("link ") + name + ".wav");
        // A symbolic link may be made before its target exists, which is how the second case gets
        // a link that leads nowhere until the renderer creates the file.
        ASSERT_TRUE (target.createSymbolicLink (link, true));

        const auto run = runRenderer (renderArgs (link, true));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // The summary shows although standard output is a pipe here, not a terminal.
        EXPECT_TRUE (run.output.contains ("Wrote " + link.getFullPathName() + " (")) << run.output;

        // Writing a temporary file and renaming it over the link would leave a regular file here
        // and the target untouched. The kind, the target and the target's bytes are therefore
        // checked separately.
        EXPECT_EQ (kindOf (link), (mode_t)S_IFLNK) << "the link was replaced";
        EXPECT_EQ (link.getLinkedTarget(), target);
        juce::MemoryBlock written;
        ASSERT_TRUE (target.loadFileAsData (written));
        EXPECT_EQ (written, referenceBytes);
        // The picture takes its name from the link and not from the target: "link to a new
        // file.wav" gives "link to a new file.png".
        EXPECT_TRUE (link.withFileExtension ("png").existsAsFile());
    }
}

TEST_F (RenderOutputs, FifosAndDevicesAreWrittenThroughNeverReplaced)
{
    // A FIFO: a reader on the other end gets the whole WAV.
    const auto fifo = folder.get().getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    juce::MemoryBlock received;
    // The reader runs on its own thread because opening a FIFO blocks until the other end is
    // opened too. With the renderer started first on this thread, neither side could go on.
    // Reading ends when the writer closes its end.
    std::thread reader (
        [&]
        {
            juce::FileInputStream in (fifo);
            in.readIntoMemoryBlock (received);
        });
    const auto run = runRenderer (renderArgs (fifo, true));
    // The thread fills received by reference, so the block may only be looked at after the join.
    reader.join();
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (received, referenceBytes);
    EXPECT_EQ (kindOf (fifo), (mode_t)S_IFIFO);
    EXPECT_FALSE (fifo.withFileExtension ("png").exists()) << "no picture beside a FIFO";

    // Devices: a full one fails with the reason, an empty sink succeeds; both stay devices.
    const struct
    {
        const char* path;
        int exitCode;
        // Matched anywhere in the output. The success text stops at the opening bracket, so the
        // details that follow it are left open.
        const char* message;
    } devices[] = {
        {"/dev/full", 1, "corvella-render: Cannot write the output file: /dev/full (No space left on device)"},
        {"/dev/null", 0, "Wrote /dev/null ("},
    };
    for (const auto& d : devices)
    {
        SCOPED_TRACE (d.path);
        const juce::File device (d.path);
        ASSERT_EQ (kindOf (device), (mode_t)S_IFCHR);
        const auto ran = runRenderer (renderArgs (device, true));
        EXPECT_EQ (ran.exitCode, d.exitCode) << ran.output;
        EXPECT_TRUE (ran.output.contains (d.message)) << ran.output;
        EXPECT_EQ (kindOf (device), (mode_t)S_IFCHR) << "the device was replaced";
        // For /dev/full this looks for /dev/full.png: a device must not get a picture beside it,
        // although one was asked for.
        EXPECT_FALSE (device.withFileExtension ("png").exists());
    }
}

TEST_F (RenderOutputs, StandardOutputCarriesTheWavAlone)
{
    // The WAV on standard output, everything said on the error stream.
    const auto out = folder.get().getChildFile ("stdout.bin");
    const auto err = folder.get().getChildFile ("stderr.txt");
    // After -c and the script, "render" becomes $0 and the folder $1. The shift drops the folder,
    // so "$@" is the renderer with its arguments, and exec makes its exit code the one that is
    // returned. The cd matters for the checks below: a file wrongly named "-" would land in the
    // test folder.
    juce::StringArray command{"bash",
                              "-c",
                              "cd \"$1\" && shift && exec \"$@\" >\"$OUT\" 2>\"$ERR\"",
                              "render",
                              folder.get().getFullPathName(),
                              rendererExecutable().getFullPathName(),
                              midi.getFullPathName(),
                              "--samples",
                              fixtureSamples().getFullPathName(),
                              "-o",
                              "-"};
    // The two paths travel as environment variables, so the script needs no quoting of their
    // contents.
    const auto run =
        runProgram (joined ({"env", "OUT=" + out.getFullPathName(), "ERR=" + err.getFullPathName()}, command));
    // Both of the renderer's streams go to files, so its error text has to be read from there and
    // not from run.output.
    ASSERT_EQ (run.exitCode, 0) << err.loadFileAsString();
    juce::MemoryBlock written;
    ASSERT_TRUE (out.loadFileAsData (written));
    EXPECT_EQ (written, referenceBytes);
    EXPECT_TRUE (err.loadFileAsString().contains ("Wrote standard output (")) << err.loadFileAsString();
    EXPECT_FALSE (folder.get().getChildFile ("-").exists());
    EXPECT_FALSE (folder.get().getChildFile ("-.png").exists());
    // The reference was rendered without a picture, so any PNG in the folder would come from this
    // run.
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, "*.png").size(), 0);
}

TEST_F (RenderOutputs, RefusedWithOneClearLine)
{
    // A socket is no place for a WAV.
    const auto socketFile = folder.get().getChildFile ("socket.wav");
    // Binding is enough to create the socket file; nothing has to listen on it or connect to it.
    const int listening = ::socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE (listening, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    socketFile.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path) - 1);
    ASSERT_EQ (::bind (listening, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    // A type-2 file: two independent patterns.
    const auto typeTwo = folder.get().getChildFile ("patterns.mid");
    {
        juce::MidiFile patterns;
        patterns.setTicksPerQuarterNote (480);
        for (int note : {52, 57})
        {
            juce::MidiMessageSequence track;
            track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8)100), 0);
            track.addEvent (juce::MidiMessage::noteOff (1, note), 480);
            patterns.addTrack (track);
        }
        juce::FileOutputStream stream (typeTwo);
        ASSERT_TRUE (stream.openedOk());
        // The second argument is the MIDI file type written into the header, and it alone makes
        // this a type-2 file.
        ASSERT_TRUE (patterns.writeTo (stream, 2));
    }

    const auto output = folder.get().getChildFile ("out.wav");
    // An empty home, together with the variable removed below, keeps samples or plug-ins installed
    // for the current user from changing the outcome.
    const auto home = folder.get().getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const struct
    {
        const char* name;
        juce::StringArray command;
        const char* message;
    } cases[] = {
        {"a socket", renderArgs (socketFile), "The output is a socket, not written: "},
        {"a type-2 MIDI file",
         {typeTwo.getFullPathName(), "--samples", fixtureSamples().getFullPathName(), "-o", output.getFullPathName()},
         "A type-2 MIDI file holds independent patterns, not one piece"},
        // Without a samples folder given, the plug-in's own place would be searched for one: the missing
        // plug-in is what is wrong.
        {"a plug-in path that does not exist",
         {midi.getFullPathName(), "--plugin", "/nonexistent/Kalvo Corvella.vst3", "-o", output.getFullPathName()},
         "Plug-in not found: /nonexistent/Kalvo Corvella.vst3"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runProgram (joined ({"env", "-u", "KALVO_CORVELLA_SAMPLES", "HOME=" + home.getFullPathName(),
                                              rendererExecutable().getFullPathName()},
                                             c.command));
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.startsWith (juce::String ("corvella-render: ") + c.message)) << run.output;
        // Once the trailing newline is trimmed, any newline left would mean a second line of
        // output; -1 is the result for none found.
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << "one line: " << run.output;
        EXPECT_FALSE (output.exists());
    }
    // A refusal must also leave the socket in place, not delete it or put a file there.
    EXPECT_EQ (kindOf (socketFile), (mode_t)S_IFSOCK);
    ::close (listening);
}

// Compares decoded pixels and not PNG bytes, because two encoders may compress the same image
// differently and both be right.
TEST (RenderPictureFile, PngHoldsEveryPixelAsTheFrameworkReadsIt)
{
    struct Case
    {
        const char* name;
        juce::Image::PixelFormat format;
        int width, height;
    };
    const Case cases[] = {{"one RGB pixel", juce::Image::RGB, 1, 1},
                          {"RGB, odd size", juce::Image::RGB, 37, 5},
                          {"RGB, a render picture's size", juce::Image::RGB, 1600, 900},
                          {"ARGB with every kind of alpha", juce::Image::ARGB, 23, 11}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Image image (c.format, c.width, c.height, false);
        // Seeding from the size gives the same colours on each run, so a failure can be repeated:
        // 37 by 5 seeds with 37005.
        juce::Random random (c.width * 1000 + c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                // The ARGB case covers both ends of the range: pixel (0, 0) gets 0, and (6, 3)
                // gets 222 + 33 = 255. RGB pixels are always opaque.
                const auto alpha = (juce::uint8) (c.format == juce::Image::ARGB ? (x * 37 + y * 11) % 256 : 255);
                image.setPixelAt (x, y,
                                  juce::Colour ((juce::uint8)random.nextInt (256), (juce::uint8)random.nextInt (256),
                                                (juce::uint8)random.nextInt (256), alpha));
            }

        juce::MemoryBlock ours, theirs;
        ASSERT_TRUE (corvella::render::encodePng (image, ours));
        {
            juce::MemoryOutputStream stream (theirs, false);
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
        }
        const auto decoded = juce::ImageFileFormat::loadFrom (ours.getData(), ours.getSize());
        // The yardstick is the framework's own PNG and not the colours drawn above. ARGB images
        // store colour multiplied by alpha, so faint pixels lose precision before any encoding.
        const auto reference = juce::ImageFileFormat::loadFrom (theirs.getData(), theirs.getSize());
        ASSERT_TRUE (decoded.isValid());
        ASSERT_EQ (decoded.getWidth(), c.width);
        ASSERT_EQ (decoded.getHeight(), c.height);
        EXPECT_EQ (decoded.hasAlphaChannel(), c.format == juce::Image::ARGB);
        // Counting gives one failure with a number, where a check on each pixel could report
        // 1,440,000 of them for the largest image.
        int different = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                different += decoded.getPixelAt (x, y) != reference.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (different, 0) << "pixels that differ from the framework's own PNG";
    }

    // A null image is refused, and the block is left empty.
    juce::MemoryBlock nothing;
    EXPECT_FALSE (corvella::render::encodePng (juce::Image(), nothing));
    EXPECT_EQ (nothing.getSize(), 0u);
}
