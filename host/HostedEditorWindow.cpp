/*
 * Creates the plug-in's editor, hands it to a DocumentWindow with a native title bar that owns it,
 * and shows that window at a fixed spot. The raw editor pointer is kept only for reading and
 * setting the editor's size.
 */
#include "HostedEditorWindow.h"

class HostedEditorWindow::Window : public juce::DocumentWindow
{
public:
    explicit Window (const juce::String& title)
        : DocumentWindow (title, juce::Colours::black, DocumentWindow::closeButton, false)
    {
        setUsingNativeTitleBar (true);
    }

    // The test closes the window by deleting it.
    void closeButtonPressed() override {}
};

HostedEditorWindow::HostedEditorWindow (juce::AudioPluginInstance& plugin, const juce::String& title)
{
    editor = plugin.createEditorIfNeeded();

    if (editor == nullptr)
        return;

    window = std::make_unique<Window> (title);
    // The window now owns the editor and sizes itself to it, so editor must not be used once
    // window is reset.
    window->setContentOwned (editor, true);
    window->setResizable (editor->isResizable(), false);
    window->setTopLeftPosition (40, 40);
    window->addToDesktop();
    window->setVisible (true);
}

HostedEditorWindow::~HostedEditorWindow()
{
    // The editor goes first, while its view is still inside the window.
    window.reset();
}

unsigned long HostedEditorWindow::getNativeWindow() const
{
    // No peer exists until the window is on the desktop, so this gives 0 before then.
    if (window != nullptr)
        if (auto* peer = window->getPeer())
            return (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();

    return 0;
}

juce::Rectangle<int> HostedEditorWindow::getEditorBounds() const
{
    return editor != nullptr ? editor->getBounds() : juce::Rectangle<int>();
}

void HostedEditorWindow::requestEditorSize (int width, int height)
{
    if (editor != nullptr)
        editor->setSize (width, height);
}
