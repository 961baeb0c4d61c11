// Finishes the LV2 data the plug-in wrapper writes into the bundle, run once after each build of the LV2.
//
//   corvella-lv2-data <bundle folder> <homepage URL> <contact e-mail> <license URL>
//
// dsp.ttl as written lists each choice's scale points at normalised values (0, 1/11 ... 1 for the twelve roots)
// while the parameter's range and the values the wrapper accepts from a host are plain (0 ... 11): a host menu
// choosing "B" would send 1 and get "C#". Every scale point is rewritten to the plain value of its entry,
// min + v * (max - min), exact integers for integer ranges, so each listed point selects exactly its entry.
// The maintainer gets the homepage and a mailto: contact (the wrapper writes the bare address as a relative
// IRI), and the plug-in gets doap:homepage and doap:license. The file is rewritten through a temporary file;
// a file already finished is left as it is. Any line that does not have the expected shape stops the build.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const std::string finishedMark = "# corvella: scale points hold plain values";

bool startsWith (const std::string& s, const std::string& prefix)
{
    return s.compare (0, prefix.size(), prefix) == 0;
}

std::string trimmed (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of (" \t;.");
    return s.substr (first, last - first + 1);
}

/** The number after `key` on the line ("\tlv2:maximum 11\t ;" -> 11). */
bool numberAfter (const std::string& line, const std::string& key, double& value, std::string& text)
{
    const auto at = line.find (key);
    if (at == std::string::npos)
        return false;
    text = trimmed (line.substr (at + key.size()));
    char* end = nullptr;
    value = std::strtod (text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

std::string plainText (double value, bool integral)
{
    std::ostringstream os;
    if (integral)
        os << static_cast<long long> (std::llround (value));
    else
        os << value;
    return os.str();
}

int fail (const std::string& file, int lineNumber, const std::string& why)
{
    std::cerr << file << ":" << lineNumber << ": " << why << "\n";
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::cerr << "usage: corvella-lv2-data <bundle folder> <homepage URL> <contact e-mail> <license URL>\n";
        return 2;
    }
    const std::string bundle = argv[1], homepage = argv[2], contact = argv[3], license = argv[4];
    const std::string path = bundle + "/dsp.ttl";

    std::ifstream in (path);
    if (!in)
    {
        std::cerr << path << ": cannot be read\n";
        return 1;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline (in, line);)
    {
        if (line == finishedMark)
            return 0;
        lines.push_back (line);
    }
    in.close();

    std::ostringstream out;
    out << finishedMark << "\n";

    // Per parameter block: its range, whether it is an integer range, and whether it has been seen at all.
    double minimum = 0.0, maximum = 0.0;
    bool haveMinimum = false, haveMaximum = false;
    int scalePoints = 0, maintainers = 0, licenses = 0;

    for (size_t i = 0; i < lines.size(); ++i)
    {
        auto line = lines[i];
        const int lineNumber = static_cast<int> (i) + 1;
        std::string text;

        if (line == "\ta lv2:Parameter ;")
            haveMinimum = haveMaximum = false;
        else if (startsWith (line, "\tlv2:minimum "))
            haveMinimum = numberAfter (line, "lv2:minimum ", minimum, text);
        else if (startsWith (line, "\tlv2:maximum "))
            haveMaximum = numberAfter (line, "lv2:maximum ", maximum, text);
        else if (startsWith (line, "\t\trdf:value "))
        {
            double normalised = 0.0;
            if (!haveMinimum || !haveMaximum)
                return fail (path, lineNumber, "a scale point outside a parameter with a range");
            if (!numberAfter (line, "rdf:value ", normalised, text) || normalised < 0.0 || normalised > 1.0)
                return fail (path, lineNumber, "a scale point that is not a normalised value: " + line);
            const bool integral = minimum == std::floor (minimum) && maximum == std::floor (maximum);
            line = "\t\trdf:value " + plainText (minimum + normalised * (maximum - minimum), integral) + " ;";
            ++scalePoints;
        }
        else if (startsWith (line, "\tdoap:name "))
        {
            out << line << "\n\tdoap:homepage <" << homepage << "> ;\n\tdoap:license <" << license << "> ;\n";
            ++licenses;
            continue;
        }
        else if (startsWith (line, "\t\tfoaf:homepage <"))
            line = "\t\tfoaf:homepage <" + homepage + "> ;";
        else if (startsWith (line, "\t\tfoaf:mbox <"))
        {
            line = "\t\tfoaf:mbox <mailto:" + contact + "> ;";
            ++maintainers;
        }
        out << line << "\n";
    }

    if (scalePoints == 0 || maintainers != 1 || licenses != 1)
        return fail (path, 0, "not the expected plug-in description (scale points, one maintainer, one name)");

    const std::string temporary = path + ".finishing";
    {
        std::ofstream file (temporary, std::ios::trunc);
        file << out.str();
        if (!file.flush())
            return fail (temporary, 0, "cannot be written");
    }
    if (std::rename (temporary.c_str(), path.c_str()) != 0)
        return fail (path, 0, "cannot be replaced");
    return 0;
}
