#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trv
{

struct Panel;

// The borderless desktop window that shows the panel over a whole display, below a 30-unit title
// bar with the product name and a close button. It follows the display's size while it is shown.
struct FullView : juce::Component, juce::Timer
{
    // The title bar's close button: an X that turns red under the mouse.
    struct Close : juce::Button
    {
        Close();
        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    };

    static constexpr int titleHeight = 30;

    explicit FullView(Panel& panel);
    ~FullView() override;

    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void userTriedToCloseWindow() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void timerCallback() override;

    Panel& panel;
    Close close;

private:
    void leave();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FullView)
};

} // namespace trv
