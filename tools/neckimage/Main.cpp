#include "tools/neckimage/NeckImage.h"

#include <iostream>

// Writes the neck photograph as PNG to the path given on the command line.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: corvella-neckimage <output.png>\n";
        return 2;
    }

    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));
    const auto png = corvella::neckimage::encodePng (corvella::neckimage::renderNeckImage());
    if (png.isEmpty())
    {
        std::cerr << "could not encode the image\n";
        return 1;
    }

    // Write beside the target first so a failed write never leaves a truncated image behind.
    juce::TemporaryFile temporary (output);
    if (!temporary.getFile().replaceWithData (png.getData(), png.getSize()) ||
        !temporary.overwriteTargetFileWithTemporary())
    {
        std::cerr << "could not write " << output.getFullPathName() << "\n";
        return 1;
    }

    std::cout << output.getFullPathName() << ": " << corvella::neckimage::imageWidth << " x "
              << corvella::neckimage::imageHeight << ", " << png.getSize() << " bytes\n";
    return 0;
}
