/*
 * Shows the panel over a whole display below a drawn title bar. The close button, a double-click,
 * Escape and a close request all go through leave(), which hands the decision to the panel's
 * callback. The panel is held by reference: resized() only gives it a transform. While the timer
 * runs it keeps the bounds equal to the display's area, and a change of size brings resized()
 * round again.
 */
#include "FullView.h"

#include "../display/Colours.h"
#include "../display/DrawingKit.h"
#include "Panel.h"

namespace trv
{

FullView::Close::Close() : juce::Button("Exit full screen")
{
    setButtonText("Exit full screen");
    setWantsKeyboardFocus(false);
}

void FullView::Close::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    if (highlighted)
    {
        g.setColour(juce::Colour(down ? 0xff932626u : 0xffbd3333u));
        g.fillRect(getLocalBounds());
    }
    strokeLine(g, {17.0f, 10.0f}, {27.0f, 20.0f}, 1.4f, paperWhite);
    strokeLine(g, {17.0f, 20.0f}, {27.0f, 10.0f}, 1.4f, paperWhite);
}

FullView::FullView(Panel& shownPanel) : panel(shownPanel)
{
    setOpaque(true);
    setWantsKeyboardFocus(true);
    addAndMakeVisible(close);
    close.onClick = [this] { leave(); };
}

FullView::~FullView()
{
    stopTimer();
}

// Does nothing while the panel's callback is unset.
void FullView::leave()
{
    if (panel.onToggleFullScreen)
        panel.onToggleFullScreen();
}

void FullView::mouseDoubleClick(const juce::MouseEvent& e)
{
    // Reaches the view only where no control lies: the title bar and the black margins.
    if (e.getNumberOfClicks() == 2 && !e.mods.isRightButtonDown())
        leave();
}

void FullView::userTriedToCloseWindow()
{
    leave();
}

void FullView::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    g.setColour(juce::Colour(0xff242426));
    g.fillRect(0, 0, getWidth(), titleHeight);
    drawLabel(g, "TORVIK", {13.0f, 0.0f, 110.0f, (float)titleHeight}, 15.0f, paperWhite, juce::Font::bold,
              0.04f, juce::Justification::centredLeft);
}

bool FullView::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Escape with Shift, Ctrl or Alt held is not taken: the method returns false, so the key stays
    // available to others.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() &&
        !mods.isAltDown())
    {
        leave();
        return true;
    }
    return false;
}

void FullView::resized()
{
    const float w = (float)getWidth();
    const float h = (float)getHeight();
    close.setBounds(getWidth() - 44, 0, 44, titleHeight);

    // The panel is centred in the area below the title bar, letter-boxed in black.
    const float hp = (float)panel.getHeight();
    // The smaller ratio wins, so neither side overflows. In a view no taller than the title bar
    // the scale is not positive, and the panel keeps its earlier transform.
    const float s = std::min((h - (float)titleHeight) / hp, w / (float)Panel::naturalWidth);
    if (s > 0.0f)
        panel.setTransform(juce::AffineTransform::scale(s).translated(
            (w - (float)Panel::naturalWidth * s) / 2.0f, (h + (float)titleHeight - hp * s) / 2.0f));
}

void FullView::timerCallback()
{
    // Follows resolution and display changes.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(getBounds());
    if (display != nullptr && display->totalArea != getBounds())
        setBounds(display->totalArea);
}

} // namespace trv
