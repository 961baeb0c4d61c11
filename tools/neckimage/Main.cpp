#include "tools/neckimage/NeckImage.h"

#include <iostream>

// Writes both neck photographs as PNG into the folder given on the command line (the resources folder).
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: corvella-neckimage <resources-folder>\n"
                     "writes neck_nylon.png and neck_studio.png (steel) there\n";
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));
    if (!folder.isDirectory())
    {
        std::cerr << "no folder " << folder.getFullPathName() << "\n";
        return 1;
    }

    using corvella::neckimage::Guitar;
    for (const auto guitar : {Guitar::nylon, Guitar::steel})
    {
        const auto output = folder.getChildFile (corvella::neckimage::neckImageFileName (guitar));
        const auto png = corvella::neckimage::encodePng (corvella::neckimage::renderNeckImage (guitar));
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
    }
    return 0;
}
