/*
 * Turns the renderer's command line into a RenderOptions and supplies the help text.
 * parseRenderOptions reads the arguments from left to right into a local copy, checking each value
 * as it is met, then walks them again to gather more of what a batch hands on to its rows, and
 * last checks which options may stand together. The helpers above it read numbers strictly and
 * make paths absolute. The caller's struct is written only when everything has passed, so a
 * failure leaves it as it was.
 */
#include "tools/render/RenderOptions.h"

namespace corvella::render
{
namespace
{
// Accepts digits alone, with blanks around them, and leaves out untouched on failure. A sign is
// not a digit, so a result is never negative: "-5" is refused, and callers need to test a lower
// bound only when it is above 0.
bool parseWholeNumber (const juce::String& text, int& out)
{
    const auto t = text.trim();
    // Nine digits at most keep the value inside an int: 999999999 fits, while some ten-digit
    // numbers would not. Leading zeros count towards the nine.
    if (t.isEmpty() || !t.containsOnly ("0123456789") || t.length() > 9)
        return false;
    out = t.getIntValue();
    return true;
}

// Accepts digits with at most one decimal point, so signs and exponents such as "1e2" are refused.
// The range is left to the caller.
bool parseNumber (const juce::String& text, double& out)
{
    const auto t = text.trim();
    // The first and last point must be the same one: "120.5" has both at index 3, "1.2.3" has them
    // at 1 and 3 and fails. Without a point both searches give -1, which passes too.
    if (t.isEmpty() || !t.containsOnly ("0123456789.") || t.indexOfChar ('.') != t.lastIndexOfChar ('.'))
        return false;
    out = t.getDoubleValue();
    return true;
}

juce::File resolvePath (const juce::String& text)
{
    // An absolute path is kept as it is; a relative one is joined to the current directory. Empty
    // text would give the directory itself, which is why the options that take a path refuse a
    // blank value before calling this.
    return juce::File::getCurrentWorkingDirectory().getChildFile (text.trim());
}
} // namespace

juce::String renderUsage()
{
    // The ranges and defaults in this text are typed by hand. Numbers such as 30-300 for the tempo
    // stand again in parseRenderOptions, and the defaults in RenderOptions, so a change to one has
    // to be made in both places.
    return "Usage: corvella-render [options] <piece.mid | tab.gp5 | tab.musicxml>\n"
           "       corvella-render --batch LIST [--jobs N] [options]\n"
           "Plays a Standard MIDI File through the Kalvo Corvella VST3 plug-in offline and writes a\n"
           "stereo WAV (notes plus the instrument's tail, latency compensated) and a PNG picture of it.\n"
           "\n"
           "Options:\n"
           "  -o, --output FILE     WAV to write (default: the MIDI file's name with .wav);\n"
           "                        the picture goes beside it with .png. \"-\" writes the WAV to\n"
           "                        standard output; a FIFO or a device is written as it is. No\n"
           "                        picture for those.\n"
           "  -s, --sound NAME|N    factory sound by name (\"Studio Steel\") or number 0-10\n"
           "  -p, --preset FILE     a .kcorvella preset file\n"
           "  -g, --guitar G        the guitar the piece starts with: nylon or steel\n"
           "  -m, --mode M          the MIDI mode it starts in: notes (\"Notes\") or chords (\"Chord keys\")\n"
           "  -t, --tempo BPM       play the piece at this tempo (30-300) instead of its tempo map\n"
           "  -r, --rate HZ         sample rate: 44100, 48000 (default) or 96000\n"
           "  -b, --block N         block size 16-8192 (default 512)\n"
           "      --bits 24|32      24-bit integer (default) or 32-bit float samples\n"
           "      --samples DIR     samples folder holding meta-nylon-guitar and meta-steel-guitar\n"
           "      --plugin PATH     the \"Kalvo Corvella.vst3\" bundle (default: the one built with this\n"
           "                        tool, then ~/.vst3)\n"
           "      --trim            end the file once the tail has died away (below -100 dBFS)\n"
           "                        instead of after the instrument's full reported tail\n"
           "      --no-picture      write the WAV only\n"
           "      --tuning NAME|N   a factory tuning by name (\"Drop D\") or number\n"
           "      --capo N          capo fret 0-12\n"
           "      --seed N          seed (0-4294967295) of humanize, random picking and --vary: the same\n"
           "                        seed renders the same file\n"
           "      --string-channels [BASE]\n"
           "                        MIDI channels BASE ... BASE+5 (default 1-6) play one string each, low\n"
           "                        E first: a note sounds on its channel's string at the fret its pitch\n"
           "                        implies (the nearest octave that fits when out of reach) and chokes\n"
           "                        that string's previous note; bend, pressure and the bend range\n"
           "                        (registered parameter 0: 2 by default, 12 or 24) per string\n"
           "      --high-string-first  with --string-channels: the first channel is the high E string\n"
           "                        Notes on other channels are refused with their channel and time.\n"
           "      --mpe [lower|upper[:N]]\n"
           "                        an MPE zone: lower (master channel 1, members 2 up, the default) or\n"
           "                        upper (master 16, members 15 down) with N member channels (default\n"
           "                        15); each member note is placed on a string as in Notes mode, and\n"
           "                        its channel's bend (48 semitones, or registered parameter 0 on a\n"
           "                        member channel), pressure and controller 74 bend, vibrate and\n"
           "                        brighten it alone; the master channel's bend moves the whole zone.\n"
           "                        With --string-channels the zone must leave the string channels free.\n"
           "      --track N         a tab file's track to play, counted from 1 (default: the first\n"
           "                        with tablature)\n"
           "      --vary            draw the guitar, factory sound, humanize, strum time, capo and\n"
           "                        factory tuning from the seed (recorded in the annotations)\n"
           "      --batch LIST      render every row of a CSV list (input,output,sound,guitar,tuning,\n"
           "                        capo,seed; empty cells keep the defaults; a header row is allowed;\n"
           "                        relative paths are from the list's folder). Finished outputs are\n"
           "                        skipped, so a stopped batch resumes; failed rows are reported and\n"
           "                        the rest go on. Options given with it apply to every row.\n"
           "      --jobs N          renders at once in a batch (default: one per core, fewer where\n"
           "                        the available memory holds fewer copies of the sample set)\n"
           "      --batch-annotations jams|csv|both|none\n"
           "                        what each batch row writes beside its WAV (default jams)\n"
           "      --annotate FILE   also write what was played: every note that sounded (onset and\n"
           "                        offset in seconds, MIDI pitch and cents, string, fret, velocity,\n"
           "                        gesture), the chords, tempo, guitar, sound, tuning, capo and how\n"
           "                        the MIDI channels were read (string channels, MPE zone, bend\n"
           "                        ranges); FILE.jams (JSON) or FILE.csv; may be given more than once\n"
           "      --list-sounds     print the factory sounds and exit\n"
           "  -q, --quiet           no progress bar or summary (the progress bar shows on a terminal\n"
           "                        only)\n"
           "  -h, --help            this text\n"
           "\n"
           "Tabs: a Guitar Pro (.gp3 .gp4 .gp5 .gpx .gp) or MusicXML (.musicxml .xml .mxl) file is read by\n"
           "corvella-tabimport and played on string channels 1-6, every note at the string and fret the\n"
           "tab gives it, in the tab's tuning and with its capo (over --tuning and --capo).\n"
           "\n"
           "Key switches: 24 strum down, 26 strum up, 28 pick the chord, 29 stop.\n";
}

juce::Result parseRenderOptions (const juce::StringArray& args, RenderOptions& out)
{
    // The number helpers store straight into these fields before the range is checked, so "--block
    // 8" leaves 8 in blockSize on its way to the error. Working on a local copy keeps such
    // half-read values from the caller.
    RenderOptions o;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];
        juce::String value;
        bool hasInlineValue = false;
        // Only long options take the "--name=value" form. The split is at the first "=", so
        // "--output=a=b.wav" gives the value "a=b.wav", while "-t=120" stays whole, matches
        // nothing and ends as an unknown option.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            value = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        // Prefers the inline value, otherwise consumes the next argument whatever it looks like;
        // that is how "-o -" gets its dash. Moving i here keeps the value from being read as an
        // option or a piece on the next turn. An empty inline value counts as given, so options
        // that cannot use a blank test for it themselves.
        auto takeValue = [&] (juce::String& v)
        {
            if (hasInlineValue)
            {
                v = value;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        auto missing = [&] { return juce::Result::fail ("Option " + arg + " needs a value."); };
        auto bad = [&] (const juce::String& v, const juce::String& what)
        { return juce::Result::fail ("Invalid value for " + arg + ": \"" + v + "\" (" + what + ")."); };

        juce::String v;
        if (arg == "-h" || arg == "--help")
            o.help = true;
        else if (arg == "-q" || arg == "--quiet")
            o.quiet = true;
        else if (arg == "--no-picture")
            o.picture = false;
        else if (arg == "--trim")
            o.trim = true;
        else if (arg == "--list-sounds")
            o.listSounds = true;
        else if (arg == "-o" || arg == "--output")
        {
            if (!takeValue (v) || v.trim().isEmpty())
                return missing();
            // Both fields are set each time, so the last of several wins completely: "-o - -o
            // a.wav" clears the standard output flag again.
            o.toStandardOutput = v.trim() == "-";
            o.output = o.toStandardOutput ? juce::File() : resolvePath (v);
        }
        else if (arg == "-s" || arg == "--sound")
        {
            if (!takeValue (v) || v.trim().isEmpty())
                return missing();
            o.sound = v.trim();
        }
        else if (arg == "-p" || arg == "--preset")
        {
            if (!takeValue (v) || v.trim().isEmpty())
                return missing();
            o.preset = resolvePath (v);
        }
        else if (arg == "-g" || arg == "--guitar")
        {
            if (!takeValue (v))
                return missing();
            const auto g = v.trim().toLowerCase();
            if (g == "nylon" || g == "0")
                o.guitar = 0;
            else if (g == "steel" || g == "1")
                o.guitar = 1;
            else
                return bad (v, "nylon or steel");
        }
        else if (arg == "-m" || arg == "--mode")
        {
            if (!takeValue (v))
                return missing();
            const auto m = v.trim().toLowerCase();
            if (m == "notes" || m == "0")
                o.midiMode = 0;
            else if (m == "chords" || m == "chord keys" || m == "chord-keys" || m == "1")
                o.midiMode = 1;
            else
                return bad (v, "notes or chords");
        }
        else if (arg == "-t" || arg == "--tempo")
        {
            if (!takeValue (v))
                return missing();
            if (!parseNumber (v, o.tempo) || o.tempo < 30.0 || o.tempo > 300.0)
                return bad (v, "30 to 300 BPM");
        }
        else if (arg == "-r" || arg == "--rate")
        {
            if (!takeValue (v))
                return missing();
            int rate = 0;
            if (!parseWholeNumber (v, rate) || (rate != 44100 && rate != 48000 && rate != 96000))
                return bad (v, "44100, 48000 or 96000");
            o.sampleRate = rate;
        }
        else if (arg == "-b" || arg == "--block")
        {
            if (!takeValue (v))
                return missing();
            if (!parseWholeNumber (v, o.blockSize) || o.blockSize < 16 || o.blockSize > 8192)
                return bad (v, "16 to 8192 samples");
        }
        else if (arg == "--bits")
        {
            if (!takeValue (v))
                return missing();
            if (!parseWholeNumber (v, o.bitsPerSample) || (o.bitsPerSample != 24 && o.bitsPerSample != 32))
                return bad (v, "24 or 32");
        }
        else if (arg == "--tuning")
        {
            if (!takeValue (v) || v.trim().isEmpty())
                return missing();
            o.tuning = v.trim();
            // Values put into passOn in this loop are written as separate name and value,
            // whichever form was typed: "--tuning=Drop D" becomes "--tuning", "Drop D". A repeated
            // option is appended again, in the order given.
            o.passOn.addArray ({"--tuning", o.tuning});
        }
        else if (arg == "--capo")
        {
            if (!takeValue (v))
                return missing();
            // No lower bound is tested because parseWholeNumber cannot yield a negative. Fret 0 is
            // a real choice, distinct from the -1 that keeps the capo as it is.
            if (!parseWholeNumber (v, o.capo) || o.capo > 12)
                return bad (v, "a fret from 0 to 12");
            o.passOn.addArray ({"--capo", juce::String (o.capo)});
        }
        else if (arg == "--seed")
        {
            if (!takeValue (v))
                return missing();
            const auto t = v.trim();
            // The largest seed, 4294967295, has ten digits and does not fit an int, so
            // parseWholeNumber cannot serve here. Ten digits always fit 64 bits, so the comparison
            // sees the true value: 4294967296 passes the length test and fails on size.
            if (t.isEmpty() || !t.containsOnly ("0123456789") || t.length() > 10 || t.getLargeIntValue() > 4294967295LL)
                return bad (v, "a whole number from 0 to 4294967295");
            o.seed = t.getLargeIntValue();
            o.passOn.addArray ({"--seed", t});
        }
        else if (arg == "--string-channels")
        {
            // The base channel is optional: 1 unless a number follows.
            o.stringChannels = 1;
            // Looks ahead without consuming. In "--string-channels 3 song.mid" the 3 is taken as
            // the base; in "--string-channels song.mid" the file is left to be read as the piece.
            // The test for empty text is needed because containsOnly is true for an empty string.
            if (hasInlineValue || (i + 1 < args.size() && args[i + 1].trim().containsOnly ("0123456789") &&
                                   args[i + 1].trim().isNotEmpty()))
            {
                takeValue (v);
                // Six channels are used from the base up, so 11 is the highest base that still
                // ends on channel 16, the last in MIDI.
                if (!parseWholeNumber (v, o.stringChannels) || o.stringChannels < 1 || o.stringChannels > 11)
                    return bad (v, "a base channel from 1 to 11");
            }
            o.passOn.addArray ({"--string-channels", juce::String (o.stringChannels)});
        }
        else if (arg == "--mpe")
        {
            // The zone is optional: the lower zone of 15 members unless "lower" or "upper" follows.
            o.mpeMembers = 15;
            // Both fields go back to their defaults first, so a repeated "--mpe" does not inherit
            // the zone of an earlier one.
            o.mpeUpper = false;
            const auto next = i + 1 < args.size() ? args[i + 1].trim().toLowerCase() : juce::String();
            if (hasInlineValue || next.startsWith ("lower") || next.startsWith ("upper"))
            {
                takeValue (v);
                // "Upper:7" splits into the zone "upper" and the count "7". Without a colon the
                // zone is the whole text and the count is empty, which is why the count is read
                // only if a colon is present; "upper:" with nothing after it is refused.
                const auto zone = v.trim().toLowerCase().upToFirstOccurrenceOf (":", false, false);
                const auto count = v.trim().fromFirstOccurrenceOf (":", false, false);
                if (zone != "lower" && zone != "upper")
                    return bad (v, "lower or upper, with :N member channels from 1 to 15");
                o.mpeUpper = zone == "upper";
                if (v.containsChar (':') &&
                    (!parseWholeNumber (count, o.mpeMembers) || o.mpeMembers < 1 || o.mpeMembers > 15))
                    return bad (v, "lower or upper, with :N member channels from 1 to 15");
            }
            o.passOn.addArray (
                {"--mpe", juce::String (o.mpeUpper ? "upper:" : "lower:") + juce::String (o.mpeMembers)});
        }
        else if (arg == "--high-string-first")
        {
            o.highStringFirst = true;
            o.passOn.add (arg);
        }
        else if (arg == "--track")
        {
            if (!takeValue (v))
                return missing();
            if (!parseWholeNumber (v, o.tabTrack) || o.tabTrack < 1 || o.tabTrack > 9999)
                return bad (v, "a track number from 1");
            o.passOn.addArray ({"--track", juce::String (o.tabTrack)});
        }
        else if (arg == "--vary")
        {
            o.vary = true;
            o.passOn.add ("--vary");
        }
        else if (arg == "--batch")
        {
            if (!takeValue (v) || v.trim().isEmpty())
                return missing();
            o.batch = resolvePath (v);
        }
        else if (arg == "--jobs")
        {
            if (!takeValue (v))
                return missing();
            // At least 1, because 0 means that the option was not given; the check after the batch
            // branch relies on that.
            if (!parseWholeNumber (v, o.jobs) || o.jobs < 1 || o.jobs > 1024)
                return bad (v, "1 to 1024");
        }
        else if (arg == "--batch-annotations")
        {
            if (!takeValue (v))
                return missing();
            const auto kind = v.trim().toLowerCase();
            if (kind != "jams" && kind != "csv" && kind != "both" && kind != "none")
                return bad (v, "jams, csv, both or none");
            o.batchAnnotations = kind;
        }
        else if (arg == "--annotate")
        {
            if (!takeValue (v) || v.trim().isEmpty())
                return missing();
            const auto file = resolvePath (v);
            // The semicolon separates alternatives, and the comparison ignores case, so
            // "take.JAMS" passes.
            if (!file.hasFileExtension ("jams;csv"))
                return bad (v, "a .jams or .csv file");
            o.annotations.add (file);
        }
        else if (arg == "--samples")
        {
            if (!takeValue (v) || v.trim().isEmpty())
                return missing();
            o.samples = resolvePath (v);
        }
        else if (arg == "--plugin")
        {
            if (!takeValue (v) || v.trim().isEmpty())
                return missing();
            o.plugin = resolvePath (v);
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
            return juce::Result::fail ("Unknown option: " + arg);
        else
            positional.add (args[i]);
    }

    // Every option a batch row does not set itself goes on to its render as given.
    for (const auto* option : {"-r", "--rate", "-b", "--block", "--bits", "--samples", "--plugin", "-t", "--tempo",
                               "-m", "--mode", "--trim"})
        for (int i = 0; i < args.size(); ++i)
        {
            // This pass reads the raw arguments, so "--rate=96000" has to be cut at the "=" before
            // its name can be compared.
            const auto name = args[i].upToFirstOccurrenceOf ("=", false, false);
            if (name != option)
                continue;
            // The text goes on unchanged and has already been checked by the loop above. "-t 90"
            // adds two strings, "--tempo=90" adds one that holds both parts, and "--trim" is the
            // one flag in the table, so the argument after it is left alone.
            o.passOn.add (args[i]);
            if (!args[i].containsChar ('=') && name != "--trim" && i + 1 < args.size())
                o.passOn.add (args[i + 1]);
        }

    if (o.batch != juce::File())
    {
        // These are the settings a list row decides. The guitar is compared with 0 because 0 is
        // nylon and only -1 means not given. Tuning, capo and seed are let through although a row
        // can set them too.
        if (!positional.isEmpty() || o.output != juce::File() || o.toStandardOutput || !o.annotations.isEmpty() ||
            o.sound.isNotEmpty() || o.preset != juce::File() || o.guitar >= 0)
            return juce::Result::fail ("A batch takes its pieces, outputs, sounds and guitars from its list; "
                                       "give those there, not on the command line.");
        // Returns before the checks for a single piece, so midiFile and output stay empty in a
        // batch.
        out = o;
        return juce::Result::ok();
    }
    if (o.jobs > 0)
        return juce::Result::fail ("--jobs goes with --batch.");

    // Help and the sound list need no piece, so "--help" alone succeeds. An unknown option before
    // or after it still fails, since the loop has run over all arguments by now.
    if (!o.help && !o.listSounds)
    {
        if (positional.isEmpty())
            return juce::Result::fail ("No MIDI file given.");
        if (positional.size() > 1)
            return juce::Result::fail ("Only one MIDI file can be rendered at a time.");
        if (o.sound.isNotEmpty() && o.preset != juce::File())
            return juce::Result::fail ("Choose either --sound or --preset, not both.");
        o.midiFile = resolvePath (positional[0]);
        // The default keeps the folder and name of the piece: "songs/etude.mid" gives
        // "songs/etude.wav". For standard output the field stays empty.
        if (o.output == juce::File() && !o.toStandardOutput)
            o.output = o.midiFile.withFileExtension ("wav");
        // Done after the default output is filled in, so that the final path is what gets
        // compared. "-o take.csv --annotate take.csv" fails here, because both resolve to the same
        // file.
        for (const auto& a : o.annotations)
            if (a == o.midiFile || (!o.toStandardOutput && a == o.output))
                return juce::Result::fail ("The annotations would overwrite " + a.getFullPathName() + ".");
    }

    out = o;
    return juce::Result::ok();
}

} // namespace corvella::render
