// The install step of the main script into a temporary home: the VST3 bundle loads through the
// host API and finds its samples through the bundle, the LV2 bundle lists with lilv, and the
// Standalone app has its launcher and desktop entry.

#include "tests/render/RenderTestSupport.h"
#include "tests/support/WavFixtures.h"

#include "samples/SampleLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace corvella::render::testing;

namespace
{
bool isExecutable (const juce::File& f)
{
    return f.existsAsFile() && ::access (f.getFullPathName().toRawUTF8(), X_OK) == 0;
}

constexpr const char* lv2Uri = "https://kalvo.audio/plugins/corvella";

class RenderInstall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto run = install();
        ASSERT_EQ (run.exitCode, 0) << run.output;
    }

    /** The main script's install step into the temporary home, with the fixture samples. */
    RunResult install() const
    {
        return runProgram ({"env", "CORVELLA_BUILD_DIR=" + buildFolder().getFullPathName(),
                            "CORVELLA_INSTALL_PREFIX=" + home.get().getFullPathName(),
                            "CORVELLA_SAMPLES_DIR=" + fixtureSamples().getFullPathName(), "bash",
                            sourceFolder().getChildFile ("scripts/demo.sh").getFullPathName(), "install"});
    }

    juce::File vst3() const { return home.get().getChildFile (".vst3/Kalvo Corvella.vst3"); }
    juce::File lv2() const { return home.get().getChildFile (".lv2/Kalvo Corvella.lv2"); }

    corvella::testing::TemporaryFolder home;
};
} // namespace

TEST_F (RenderInstall, Vst3BundleLoadsAndFindsItsSamplesInsideTheBundle)
{
    const auto linked = vst3().getChildFile ("Contents/Resources/Samples");
    EXPECT_TRUE (linked.isSymbolicLink());
    EXPECT_TRUE (corvella::SampleLibrary::hasBothGuitars (linked));

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, vst3().getFullPathName());
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Kalvo Corvella");
    EXPECT_EQ (types[0]->manufacturerName, "Kalvo Audio");
    EXPECT_TRUE (types[0]->isInstrument);

    // With no folder named anywhere, the installed instrument plays the set its bundle points at.
    corvella::testing::TemporaryFolder work;
    const auto midi = work.get().getChildFile ("one.mid");
    writePiece (
        midi, 120.0,
        {{0.0, juce::MidiMessage::noteOn (1, 52, (juce::uint8)100)}, {1.0, juce::MidiMessage::noteOff (1, 52)}});
    const auto wav = work.get().getChildFile ("one.wav");
    const auto run = runProgram ({"env", "-u", "KALVO_CORVELLA_SAMPLES", "HOME=" + home.get().getFullPathName(),
                                  rendererExecutable().getFullPathName(), midi.getFullPathName(), "-o",
                                  wav.getFullPathName(), "--plugin", vst3().getFullPathName(), "--no-picture"});
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto wave = readWave (wav);
    ASSERT_TRUE (wave.ok);
    EXPECT_GT (peakBetween (wave.audio, 0, (int)(0.5 * wave.sampleRate)), 0.01f);
}

TEST_F (RenderInstall, Lv2BundleListsWithLilvAndSeesTheSamplesBesideItsModule)
{
    const auto lv2Path = "LV2_PATH=" + home.get().getChildFile (".lv2").getFullPathName();
    const auto listed = runProgram ({"env", lv2Path, "lv2ls"});
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    EXPECT_TRUE (listed.output.contains (lv2Uri)) << listed.output;

    const auto info = runProgram ({"env", lv2Path, "lv2info", lv2Uri});
    ASSERT_EQ (info.exitCode, 0) << info.output;
    EXPECT_TRUE (info.output.contains ("Kalvo Corvella")) << info.output;
    EXPECT_TRUE (info.output.contains ("Kalvo Audio")) << info.output;
    EXPECT_TRUE (lv2().getChildFile ("dsp.ttl").loadFileAsString().contains ("a lv2:InstrumentPlugin"));

    // The LV2 module lies directly in its bundle, so its samples are the "Samples" folder beside it.
    const auto modules = lv2().findChildFiles (juce::File::findFiles, false, "*.so");
    ASSERT_EQ (modules.size(), 1);
    EXPECT_TRUE (corvella::SampleLibrary::hasBothGuitars (modules[0].getSiblingFile ("Samples")));
}

TEST_F (RenderInstall, StandaloneHasLauncherAndDesktopEntry)
{
    const auto app = home.get().getChildFile (".local/lib/kalvo-corvella/Kalvo Corvella");
    EXPECT_TRUE (isExecutable (app));
    EXPECT_TRUE (corvella::SampleLibrary::hasBothGuitars (app.getSiblingFile ("Samples")));
    EXPECT_TRUE (isExecutable (home.get().getChildFile (".local/bin/kalvo-corvella")));

    const auto desktop =
        home.get().getChildFile (".local/share/applications/kalvo-corvella.desktop").loadFileAsString();
    EXPECT_TRUE (desktop.startsWith ("[Desktop Entry]"));
    EXPECT_TRUE (desktop.contains ("\nName=Kalvo Corvella\n"));
    EXPECT_TRUE (desktop.contains ("\nExec=\"" + app.getFullPathName() + "\"\n")) << desktop;

    // Installing again over an installed tree keeps it whole.
    const auto again = install();
    ASSERT_EQ (again.exitCode, 0) << again.output;
    EXPECT_TRUE (again.output.contains ("up to date: " + vst3().getFullPathName())) << again.output;
    EXPECT_TRUE (app.existsAsFile());
}
