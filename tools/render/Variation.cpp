/*
 * Supplies the random variation of a render and the factory tunings it can pick from. A seed feeds
 * an integer generator, and drawVariation takes guitar, sound, humanize, strum, capo and tuning
 * from it in a fixed order. It returns numbers only; the caller fills in the names before toVar
 * records the draw.
 */
#include "tools/render/Variation.h"

#include "harmony/TuningList.h"

namespace corvella::render
{
namespace
{
/** SplitMix64: a fixed, portable sequence for a seed. */
struct Draws
{
    uint64_t state;

    uint64_t next() noexcept
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below (int n) noexcept { return n > 0 ? (int)(next() % (uint64_t)n) : 0; }
    float between (float low, float high) noexcept
    {
        // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2 to the
        // power 53, so the fraction runs from 0 up to 1.
        return low + (high - low) * (float)((double)(next() >> 11) / 9007199254740992.0);
    }
};

/** The factory entries only: a list read from a file that cannot exist holds nothing else. */
const TuningList& factoryTunings()
{
    static const TuningList list (juce::File ("/nonexistent/kalvo-corvella-factory-tunings-only.json"));
    return list;
}
} // namespace

juce::var VariationDraw::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("guitar", guitar == 1 ? "steel" : "nylon");
    o->setProperty ("sound", soundName);
    o->setProperty ("humanize", humanize);
    o->setProperty ("strum_ms", strumMs);
    o->setProperty ("capo", capo);
    o->setProperty ("tuning", tuningName);
    return juce::var (o);
}

VariationDraw drawVariation (uint32_t seed, int numSounds, int numTunings) noexcept
{
    // The order of the draws is part of the result: adding, removing or moving one changes what
    // follows it for each seed. A new draw belongs at the end.
    Draws d{0x4B616C766F000000ull ^ seed};
    VariationDraw v;
    v.guitar = d.below (2);
    v.sound = d.below (numSounds);
    v.humanize = std::round (d.between (0.0f, 60.0f));
    v.strumMs = std::round (d.between (25.0f, 160.0f));
    // Gives frets 0 to 5.
    v.capo = d.below (6);
    v.tuning = d.below (numTunings);
    return v;
}

juce::StringArray factoryTuningNames()
{
    juce::StringArray names;
    const auto& list = factoryTunings();
    for (int i = 0; i < list.size(); ++i)
        names.add (list.getName (i));
    return names;
}

juce::Result findFactoryTuning (const juce::String& nameOrNumber, int& index, std::array<int, 6>& notes)
{
    const auto& list = factoryTunings();
    const auto t = nameOrNumber.trim();
    index = -1;
    // A number past the end leaves -1, and the text is then still tried as a name below.
    if (t.isNotEmpty() && t.containsOnly ("0123456789") && t.length() < 4)
        index = t.getIntValue() < list.size() ? t.getIntValue() : -1;
    for (int i = 0; i < list.size() && index < 0; ++i)
        if (list.getName (i).equalsIgnoreCase (t))
            index = i;
    const auto* tuning = list.get (index);
    if (tuning == nullptr)
        return juce::Result::fail ("Unknown tuning \"" + t +
                                   "\"; the factory tunings are: " + factoryTuningNames().joinIntoString (", ") + ".");
    notes = tuning->notes;
    return juce::Result::ok();
}

} // namespace corvella::render
