// Renders the editor with JUCE's software renderer into PNG files:
// editor.png (every mode off) and editor-half-speed.png (Half Speed on).

#include <cstdlib>
#include "QuorrelAudioProcessor.h"
#include "QuorrelAudioProcessorEditor.h"

#include <iostream>
#include <memory>

namespace
{
    bool writeSnapshot (QuorrelAudioProcessor& processor, const juce::File& file)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

        // The unique_ptr destroys the editor on return, so each snapshot paints a fresh editor
        // built from the processor's current state.
        if (auto* quorrelEditor = dynamic_cast<QuorrelAudioProcessorEditor*> (editor.get()))
            quorrelEditor->updateSlidersFromParameters();

        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true,
                           juce::SoftwareImageType());
        {
            // Scoped so the Graphics context is finished before the image is encoded.
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
        }

        // FileOutputStream appends to an existing file, so an earlier snapshot is removed first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;

        return out.openedOk() && png.writeImageToStream (image, out);
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: EditorSnapshot <output folder>\n";
        return 2;
    }

    // Rendering into an image needs no display; stay off any X server.
    setenv ("DISPLAY", ":4095", 1);

    juce::ScopedJuceInitialiser_GUI juceInit;

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    QuorrelAudioProcessor processor;
    bool ok = writeSnapshot (processor, folder.getChildFile ("editor.png"));

    processor.halfSpeedEnabled = true;
    // The call comes before "&& ok", so the half-speed image is still written when the first one
    // failed.
    ok = writeSnapshot (processor, folder.getChildFile ("editor-half-speed.png")) && ok;

    std::cout << (ok ? "wrote " : "failed to write ") << folder.getFullPathName() << "\n";
    // Exit code 1 reports a failed write; 2 means bad arguments.
    return ok ? 0 : 1;
}
