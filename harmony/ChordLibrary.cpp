#include "harmony/ChordLibrary.h"

#include "CorvellaBinaryData.h"

#include <algorithm>
#include <cmath>

namespace corvella
{
namespace
{
constexpr const char* pitchClassNames[12]{"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

int wrapPitchClass (int note) noexcept
{
    const int pc = note % 12;
    return pc < 0 ? pc + 12 : pc;
}

int clampIndex (int index, int count) noexcept
{
    return std::clamp (index, 0, std::max (0, count - 1));
}

double meanPitch (const ChordShape& shape, int shift) noexcept
{
    int sum = 0;
    int count = 0;
    for (int i = 0; i < 6; ++i)
    {
        if (shape.frets[i] >= 0)
        {
            sum += shape.frets[i] + shape.tuning[i] + shift;
            ++count;
        }
    }
    return count > 0 ? static_cast<double> (sum) / count : 0.0;
}

const std::vector<ChordShape> noShapes;
} // namespace

int ChordShape::soundingStrings() const noexcept
{
    int count = 0;
    for (const auto fret : frets)
        count += fret >= 0 ? 1 : 0;
    return count;
}

int ChordShape::noteOf (int string) const noexcept
{
    if (string < 0 || string > 5 || frets[string] < 0)
        return -1;
    return frets[string] + tuning[string];
}

ChordShape ChordShape::none (const int32_t (&openNotes)[6]) noexcept
{
    ChordShape shape;
    std::copy (std::begin (openNotes), std::end (openNotes), std::begin (shape.tuning));
    return shape;
}

bool ChordShape::operator== (const ChordShape& other) const noexcept
{
    return std::equal (std::begin (frets), std::end (frets), std::begin (other.frets)) &&
           std::equal (std::begin (tuning), std::end (tuning), std::begin (other.tuning)) &&
           baseFret == other.baseFret && bassPitchClass == other.bassPitchClass;
}

bool StringSetup::isStandard() const noexcept
{
    return capo == 0 && std::equal (std::begin (tuning), std::end (tuning), std::begin (referenceTuning));
}

ChordLibrary::ChordLibrary()
{
    read (juce::String::fromUTF8 (CorvellaBinaryData::chords_json, CorvellaBinaryData::chords_jsonSize));
}

ChordLibrary::ChordLibrary (const juce::String& jsonText)
{
    read (jsonText);
}

void ChordLibrary::read (const juce::String& jsonText)
{
    const auto root = juce::JSON::parse (jsonText);
    const auto* list = root.getProperty ("qualities", {}).getArray();
    if (list == nullptr)
        return;

    qualities.reserve (static_cast<size_t> (list->size()));
    for (const auto& item : *list)
    {
        ChordQuality quality;
        quality.name = item.getProperty ("name", {}).toString();
        quality.suffix = item.getProperty ("suffix", {}).toString();
        quality.group = item.getProperty ("group", {}).toString();
        if (const auto* intervals = item.getProperty ("intervals", {}).getArray())
            for (const auto& interval : *intervals)
                quality.intervals.push_back (static_cast<int> (interval));

        if (const auto* roots = item.getProperty ("roots", {}).getArray())
        {
            const int rootCount = std::min (roots->size(), 12);
            for (int r = 0; r < rootCount; ++r)
            {
                const auto* shapes = roots->getReference (r).getArray();
                if (shapes == nullptr)
                    continue;

                auto& target = quality.roots[static_cast<size_t> (r)];
                target.reserve (static_cast<size_t> (shapes->size()));
                for (const auto& entry : *shapes)
                {
                    const auto* frets = entry.getArray();
                    if (frets == nullptr || frets->size() != 6)
                        continue;

                    ChordShape shape;
                    int lowest = 128;
                    int baseFret = 0;
                    for (int i = 0; i < 6; ++i)
                    {
                        const int fret = static_cast<int> (frets->getReference (i));
                        shape.frets[i] = fret;
                        if (fret >= 0)
                            lowest = std::min (lowest, fret + referenceTuning[i]);
                        if (fret >= 1 && fret <= 29 && (baseFret == 0 || fret < baseFret))
                            baseFret = fret;
                    }
                    shape.baseFret = baseFret;
                    shape.bassPitchClass = lowest % 12;
                    target.push_back (shape);
                    ++totalShapes;
                }
            }
        }
        qualities.push_back (std::move (quality));
    }
}

const ChordQuality* ChordLibrary::getQuality (int quality) const noexcept
{
    if (quality < 0 || quality >= getNumQualities())
        return nullptr;
    return &qualities[static_cast<size_t> (quality)];
}

juce::String ChordLibrary::qualityName (int quality) const
{
    const auto* q = getQuality (quality);
    return q != nullptr ? q->name : juce::String();
}

juce::String ChordLibrary::qualitySuffix (int quality) const
{
    const auto* q = getQuality (quality);
    return q != nullptr ? q->suffix : juce::String();
}

juce::String ChordLibrary::qualityGroup (int quality) const
{
    const auto* q = getQuality (quality);
    return q != nullptr ? q->group : juce::String();
}

std::vector<int> ChordLibrary::qualityIntervals (int quality) const
{
    const auto* q = getQuality (quality);
    return q != nullptr ? q->intervals : std::vector<int>();
}

juce::StringArray ChordLibrary::qualityNames() const
{
    juce::StringArray names;
    for (const auto& q : qualities)
        names.add (q.name);
    return names;
}

const std::vector<ChordShape>& ChordLibrary::storedShapes (int root, int quality) const noexcept
{
    if (qualities.empty())
        return noShapes;
    const auto& q = qualities[static_cast<size_t> (clampIndex (quality, getNumQualities()))];
    return q.roots[static_cast<size_t> (std::clamp (root, 0, 11))];
}

std::optional<ChordShape> ChordLibrary::fitShape (const ChordShape& shape, const StringSetup& setup, int shift) noexcept
{
    ChordShape fitted = shape;
    std::copy (std::begin (setup.tuning), std::end (setup.tuning), std::begin (fitted.tuning));

    int lowest = 128;
    int minFret = 100;
    int maxFret = 0;
    for (int i = 0; i < 6; ++i)
    {
        if (shape.frets[i] < 0)
            continue;
        const int f = shape.frets[i] + shape.tuning[i] + shift - setup.tuning[i];
        if (f < setup.capo)
            return std::nullopt;
        const bool outer = i == 0 || i == 5;
        if (f > (outer ? maxOuterFret : maxInnerFret))
            return std::nullopt;
        fitted.frets[i] = f;
        lowest = std::min (lowest, f + setup.tuning[i]);
        if (f > setup.capo)
        {
            minFret = std::min (minFret, f);
            maxFret = std::max (maxFret, f);
        }
    }

    if (minFret == 100)
        fitted.baseFret = setup.capo;
    else if (maxFret - minFret > maxStretch)
        return std::nullopt;
    else
        fitted.baseFret = minFret;
    fitted.bassPitchClass = wrapPitchClass (lowest);
    return fitted;
}

bool ChordLibrary::playable (const ChordShape& stored, const StringSetup& setup, bool standard,
                             ChordShape& fitted) const noexcept
{
    if (standard)
    {
        fitted = stored;
        return true;
    }
    if (auto result = fitShape (stored, setup, 0))
    {
        fitted = *result;
        return true;
    }
    return false;
}

int ChordLibrary::playableShapeCount (int root, int quality, int bassFilter, const StringSetup& setup) const noexcept
{
    const bool standard = setup.isStandard();
    int count = 0;
    ChordShape fitted;
    for (const auto& shape : storedShapes (root, quality))
        if ((bassFilter < 0 || shape.bassPitchClass == bassFilter) && playable (shape, setup, standard, fitted))
            ++count;
    return count;
}

ChordShape ChordLibrary::selectShape (int root, int quality, int voicing, int bassFilter,
                                      const StringSetup& setup) const noexcept
{
    const bool standard = setup.isStandard();
    const int count = playableShapeCount (root, quality, bassFilter, setup);
    if (count == 0)
        return ChordShape::none (standard ? referenceTuning : setup.tuning);

    const int wanted = (count + voicing % count) % count;
    int seen = 0;
    ChordShape fitted;
    for (const auto& shape : storedShapes (root, quality))
    {
        if ((bassFilter >= 0 && shape.bassPitchClass != bassFilter) || !playable (shape, setup, standard, fitted))
            continue;
        if (seen++ == wanted)
            return fitted;
    }
    return ChordShape::none (standard ? referenceTuning : setup.tuning);
}

ChordShape ChordLibrary::shapeForNote (int note, int quality, int voicing, int bassFilter,
                                       const StringSetup& setup) const noexcept
{
    const int root = wrapPitchClass (note);
    const ChordShape selected = selectShape (root, quality, voicing, bassFilter, setup);
    const int shift = (note / 12) * 12 - 48;
    const int selectedStrings = selected.soundingStrings();

    if (selectedStrings > 0)
        if (auto moved = fitShape (selected, setup, shift))
            return *moved;

    const double target = selectedStrings > 0 ? meanPitch (selected, shift) : static_cast<double> (note);

    double bestScore = 1e9;
    ChordShape best = ChordShape::none (setup.tuning);
    for (const auto& shape : storedShapes (root, quality))
    {
        if (bassFilter >= 0 && shape.bassPitchClass != bassFilter)
            continue;
        const auto candidate = fitShape (shape, setup, 0);
        if (!candidate)
            continue;
        const double score = 0.35 * std::abs (candidate->soundingStrings() - selectedStrings) +
                             10.0 * std::abs (meanPitch (*candidate, 0) - target);
        if (score < bestScore)
        {
            bestScore = score;
            best = *candidate;
        }
    }
    return best;
}

juce::String ChordLibrary::chordName (int root, int quality, const ChordShape* shape) const
{
    juce::String text = noteName (root);
    if (!qualities.empty())
        text += qualities[static_cast<size_t> (clampIndex (quality, getNumQualities()))].suffix;
    if (shape != nullptr && shape->hasSound() && shape->bassPitchClass != wrapPitchClass (root))
        text << "/" << noteName (shape->bassPitchClass);
    return text;
}

const char* ChordLibrary::pitchClassName (int note) noexcept
{
    return pitchClassNames[wrapPitchClass (note)];
}

juce::String ChordLibrary::noteName (int note)
{
    return pitchClassName (note);
}

juce::String ChordLibrary::noteNameWithOctave (int note)
{
    return noteName (note) + juce::String (note / 12 - 1);
}
} // namespace corvella
