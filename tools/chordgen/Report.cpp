// Figures of a chord table as a guitarist reads it, to compare two versions of the data:
//   corvella-chordreport chords.json [grips.txt]
// grips.txt lists one grip a line as "root suffix grip", e.g. "0 9 x32333" (root 0 = C, "-" for
// the major suffix, frets above 9 in parentheses: "8(10)(10)888"); the report gives its voicing number.
#include "harmony/ChordLibrary.h"
#include "tools/chordgen/GripRules.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
using corvella::chordgen::Grip;

// Takes one character per string, low E first, except that a parenthesised fret may have several
// digits: "8(10)(10)888" gives 8, 10, 10, 8, 8, 8. On failure the grip may already be partly
// filled, so use it only after a true result.
bool parseGrip (const std::string& text, Grip& grip)
{
    size_t s = 0;
    for (size_t i = 0; i < text.size() && s < 6; ++i)
    {
        if (text[i] == 'x')
        {
            grip[s++] = -1;
        }
        else if (text[i] == '(')
        {
            const auto close = text.find (')', i);
            if (close == std::string::npos)
                return false;
            grip[s++] = std::stoi (text.substr (i + 1, close - i - 1));
            // Stops on the closing parenthesis and lets the loop's increment step past it: in
            // "8(10)(10)888" i goes from 1 to 4, and reading resumes at 5.
            i = close;
        }
        else if (text[i] >= '0' && text[i] <= '9')
        {
            grip[s++] = text[i] - '0';
        }
        else
        {
            return false;
        }
    }
    return s == 6;
}

// Brings a stored shape into the type the grip rules take, which also lets it be compared with a
// parsed grip by ==.
Grip gripOf (const corvella::ChordShape& shape)
{
    Grip grip{};
    for (size_t i = 0; i < 6; ++i)
        grip[i] = shape.frets[i];
    return grip;
}
} // namespace

// Makes one pass over all stored shapes, printing a count per quality and gathering the totals
// shown after it, then looks up the listed grips if a second file is given. Returns 2 when the
// table argument is missing and 1 when the table has no qualities.
int main (int argc, char** argv)
{
    using namespace corvella;
    if (argc < 2)
    {
        std::cerr << "usage: corvella-chordreport chords.json [grips.txt]\n";
        return 2;
    }
    std::ifstream in (argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const ChordLibrary lib (juce::String::fromUTF8 (text.str().c_str()));
    if (lib.getNumQualities() == 0)
    {
        std::cerr << "corvella-chordreport: no chord table in " << argv[1] << "\n";
        return 1;
    }

    // Indexed by the enum's numeric order, rootOn6th = 0 to inversion = 4. The printout below
    // relies on the same positions, so a change to the enum must be carried into both.
    int bySet[5]{}; // among the first eight, by chordgen::StringSet
    int thumb = 0;
    int thumbEarly = 0;
    int unplayable = 0;
    int unplayableEarly = 0;
    for (int q = 0; q < lib.getNumQualities(); ++q)
    {
        int shapes = 0;
        for (int root = 0; root < 12; ++root)
        {
            const auto& list = lib.storedShapes (root, q);
            shapes += static_cast<int> (list.size());
            for (size_t v = 0; v < list.size(); ++v)
            {
                // Judged afresh from the frets alone. fitHand sets thumb only together with
                // playable, so no shape counts both as thumb and as unplayable.
                const auto fit = chordgen::fitHand (gripOf (list[v]));
                if (v < 8)
                    ++bySet[static_cast<int> (chordgen::stringSet (gripOf (list[v]), root))];
                thumb += fit.thumb ? 1 : 0;
                unplayable += fit.playable ? 0 : 1;
                thumbEarly += fit.thumb && v < 8 ? 1 : 0;
                unplayableEarly += !fit.playable && v < 8 ? 1 : 0;
            }
        }
        const auto suffix = lib.qualitySuffix (q);
        std::cout << (suffix.isEmpty() ? juce::String ("(major)") : suffix) << ": " << shapes << "\n";
    }
    std::cout << "total " << lib.getTotalShapeCount() << " shapes\n"
              << "thumb over the neck: " << thumb << " (" << thumbEarly << " among the first eight)\n"
              << "no fingering at all: " << unplayable << " (" << unplayableEarly << " among the first eight)\n"
              << "first eight by bass: root on the 6th string " << bySet[0] << ", 5th " << bySet[1] << ", 4th "
              << bySet[2] << ", higher " << bySet[3] << ", inversions " << bySet[4] << "\n";

    if (argc < 3)
        return 0;
    std::ifstream grips (argv[2]);
    std::string line;
    while (std::getline (grips, line))
    {
        std::istringstream words (line);
        int root = 0;
        std::string suffix;
        std::string gripText;
        Grip grip{};
        // Blank lines, lines with fewer than three words and grips that do not parse are skipped
        // without output, so the report can have fewer lines than the list.
        if (!(words >> root >> suffix >> gripText) || !parseGrip (gripText, grip))
            continue;
        // Reading by words cannot yield an empty one, hence the dash for the empty suffix.
        if (suffix == "-")
            suffix.clear();
        int quality = -1;
        for (int q = 0; q < lib.getNumQualities(); ++q)
            if (lib.qualitySuffix (q).toStdString() == suffix)
                quality = q;
        // Zero-based position of the first exact match in the root's list. It stays -1 both for an
        // unknown suffix and for a grip not in the list, and either prints as absent.
        int voicing = -1;
        if (quality >= 0)
        {
            const auto& list = lib.storedShapes (root, quality);
            for (size_t v = 0; v < list.size() && voicing < 0; ++v)
                if (gripOf (list[v]) == grip)
                    voicing = static_cast<int> (v);
        }
        std::cout << line << ": " << (voicing < 0 ? std::string ("absent") : std::to_string (voicing)) << "\n";
    }
    return 0;
}
