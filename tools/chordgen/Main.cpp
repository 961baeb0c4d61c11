// Writes the instrument's chord table: corvella-chordgen [--stats] [output.json]
// Without an output path the JSON goes to standard output.
#include "tools/chordgen/ChordTable.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>

// Builds the chord table and its complete JSON text before any output is opened, so an exception
// from either step leaves an existing output file untouched. Every argument other than --stats is
// taken as the path, and the last one wins. Statistics go to standard error, which keeps them out
// of JSON sent to standard output. The exit status is 1 after a failed file write or a caught
// exception, otherwise 0.
int main (int argc, char** argv)
{
    using namespace corvella::chordgen;
    bool stats = false;
    const char* outputPath = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--stats") == 0)
            stats = true;
        else
            outputPath = argv[i];
    }

    try
    {
        const auto table = buildChordTable();
        const auto json = writeChordJson (table);
        if (outputPath != nullptr)
        {
            std::ofstream out (outputPath, std::ios::binary | std::ios::trunc);
            out << json;
            out.flush();
            // The flush above has to come first: it pushes buffered bytes out, so a failed open or
            // a full disk shows in the stream state here instead of going unnoticed in the
            // destructor.
            if (!out)
            {
                std::cerr << "corvella-chordgen: could not write " << outputPath << "\n";
                return 1;
            }
        }
        else
        {
            std::cout << json;
        }

        if (stats)
        {
            size_t total = 0;
            // Starts at the largest value so that the first real list length replaces it.
            size_t smallest = SIZE_MAX;
            size_t largest = 0;
            const auto& defs = qualityDefinitions();
            // One index serves both the table and the quality definitions, so the two must keep
            // the same order.
            for (size_t q = 0; q < table.size(); ++q)
            {
                size_t perQuality = 0;
                size_t qMin = SIZE_MAX;
                size_t qMax = 0;
                for (const auto& list : table[q])
                {
                    perQuality += list.size();
                    qMin = std::min (qMin, list.size());
                    qMax = std::max (qMax, list.size());
                }
                total += perQuality;
                smallest = std::min (smallest, qMin);
                largest = std::max (largest, qMax);
                std::cerr << (defs[q].suffix[0] != '\0' ? defs[q].suffix : "(major)") << ": " << perQuality
                          << " shapes, " << qMin << "-" << qMax << " per root\n";
            }
            std::cerr << "total " << total << " shapes, " << smallest << "-" << largest << " per root list, "
                      << json.size() << " bytes\n";
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "corvella-chordgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
