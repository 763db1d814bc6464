#include "Editor.h"

#include "../engine/Processor.h"

#include <cmath>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The common-controls header needs the Windows types first.
#include <commctrl.h>
#include <cwchar>
#endif

namespace trv
{

namespace
{
// Rounds to the nearest integer, halves to even (the default floating-point rounding mode).
int roundHalfEven(double value)
{
    return (int)std::nearbyint(value);
}

#if JUCE_WINDOWS
// The host's plug-in window: a window with a caption whose title names the plug-in.
bool passesTitleTest(HWND window)
{
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    const LONG_PTR caption = (LONG_PTR)(WS_BORDER | WS_DLGFRAME);
    return std::wcsstr(title, L"TORVIK") != nullptr && (style & caption) == caption;
}

// Window-subclass procedure on the host's plug-in window: a double-click on its title bar enters
// full screen instead of maximising the host window. The toggle itself is deferred to the message
// queue and holds only a weak reference, so it does nothing once the editor is gone.
LRESULT CALLBACK captionEvent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                              DWORD_PTR referenceData)
{
    if (message == WM_NCDESTROY)
    {
        RemoveWindowSubclass(hwnd, captionEvent, id);
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }

    if (message == WM_NCLBUTTONDBLCLK && wParam == HTCAPTION)
    {
        auto* editor = reinterpret_cast<Editor*>(referenceData);
        if (passesTitleTest(hwnd) && editor->isShowing() && !editor->getPanel().fullScreen)
        {
            juce::Component::SafePointer<Editor> safeEditor(editor);
            juce::MessageManager::callAsync(
                [safeEditor]
                {
                    if (safeEditor == nullptr)
                        return;
                    auto& panel = safeEditor->getPanel();
                    if (!panel.fullScreen && panel.onToggleFullScreen)
                        panel.onToggleFullScreen();
                });
            return 0;
        }
    }

    return DefSubclassProc(hwnd, message, wParam, lParam);
}
#endif
} // namespace

Editor::Editor(Processor& processorToEdit)
    : juce::AudioProcessorEditor(processorToEdit), owner(processorToEdit), panel(processorToEdit),
      fullView(panel)
{
    setOpaque(true);
    addAndMakeVisible(panel);
    setResizable(true, true);

    panel.onToggleFullScreen = [this] { toggleFullScreen(); };
    panel.onApplyWidth = [this](int w) { applyWidth(w); };
    applyWidth(owner.width.load());

#if JUCE_WINDOWS
    // Looks for the host's plug-in window, which may appear or change its title later.
    startTimer(500);
#endif
}

Editor::~Editor()
{
    stopTimer();
    removeWindowSubclass();
    cancelPendingUpdate();
    fullView.stopTimer();
    fullView.setVisible(false);
    fullView.removeFromDesktop();
}

void Editor::applyWidth(int w)
{
    if (panel.fullScreen)
    {
        fullView.resized();
        return;
    }

    const int hp = panel.getHeight();
    auto* limits = getConstrainer();
    limits->setFixedAspectRatio(0.0);
    limits->setSizeLimits(minimumWidth, roundHalfEven(hp * (double)minimumWidth / Panel::naturalWidth),
                          maximumWidth, roundHalfEven(hp * (double)maximumWidth / Panel::naturalWidth));
    limits->setFixedAspectRatio((double)Panel::naturalWidth / hp);

    // The height is rounded up. The framework's VST3 wrapper checks every size the host gives the
    // editor against the aspect ratio and, for a size wider than the ratio, makes the width fit the
    // height: a height rounded down would cost the window a pixel of its width each time it opens
    // (1680 with the help strip became 1679 x 629). A height rounded up passes the check unchanged.
    const int h = (w * hp + Panel::naturalWidth - 1) / Panel::naturalWidth;

    // setSize notifies nothing when the size is unchanged, but the panel must be re-centred anyway.
    if (getWidth() == w && getHeight() == h)
        scalePanel();
    else
        setSize(w, h);
}

void Editor::resized()
{
    scalePanel();
}

void Editor::scalePanel()
{
    if (panel.fullScreen)
        return;

    const float w = (float)getWidth();
    const float h = (float)getHeight();
    const float hp = (float)panel.getHeight();
    const float s = std::min(h / hp, w / (float)Panel::naturalWidth);
    // Centred and letter-boxed: the bars show the editor's black background.
    if (s > 0.0f)
        panel.setTransform(juce::AffineTransform::scale(s).translated(
            (w - (float)Panel::naturalWidth * s) / 2.0f, (h - hp * s) / 2.0f));

    // Narrower sizes only come from hosts that ignore the limits; they are not remembered.
    if (getWidth() >= minimumWidth)
        owner.width.exchange(getWidth());

    repaint();
    if (isShowing())
        triggerAsyncUpdate();
}

void Editor::handleAsyncUpdate()
{
    // Shows the new scale at once instead of a stretched old frame while the window is dragged.
    auto* peer = getPeer();
    if (peer == nullptr || !isShowing())
        return;
    peer->repaint(peer->getComponent().getLocalBounds());
    peer->performAnyPendingRepaintsNow();
}

void Editor::paint(juce::Graphics& g)
{
    // Only the letter-box bars: the opaque panel covers the rest, and the pixels it covers in part
    // show the black under its edge.
    if (panel.getParentComponent() == this)
    {
        const auto shown = panel.getLocalBounds().toFloat().transformedBy(panel.getTransform());
        g.excludeClipRegion(juce::Rectangle<int>::leftTopRightBottom(
            (int)std::ceil(shown.getX()), (int)std::ceil(shown.getY()), (int)std::floor(shown.getRight()),
            (int)std::floor(shown.getBottom())));
    }
    g.fillAll(juce::Colours::black);
}

void Editor::parentHierarchyChanged()
{
    removeWindowSubclass();

    auto* peer = getPeer();
    if (peer == nullptr)
        return;
    const int software = peer->getAvailableRenderingEngines().indexOf("Software Renderer");
    if (software >= 0 && software != peer->getCurrentRenderingEngine())
        peer->setCurrentRenderingEngine(software);
}

void Editor::removeWindowSubclass()
{
#if JUCE_WINDOWS
    if (subclassedWindow != nullptr)
        RemoveWindowSubclass((HWND)subclassedWindow, captionEvent, (UINT_PTR)this);
#endif
    subclassedWindow = nullptr;
}

void Editor::timerCallback()
{
#if JUCE_WINDOWS
    if (panel.fullScreen)
        return;

    auto* peer = getPeer();
    const auto own = peer != nullptr ? (HWND)peer->getNativeHandle() : nullptr;
    const auto root = own != nullptr ? GetAncestor(own, GA_ROOT) : nullptr;
    if (root != nullptr && root == (HWND)subclassedWindow && IsWindow(root))
        return;

    removeWindowSubclass();

    // Only the host's own small frame around this editor, on this thread, is a candidate.
    if (root == nullptr || root == own || !IsWindowVisible(root) ||
        GetWindowThreadProcessId(root, nullptr) != GetCurrentThreadId())
        return;

    RECT client{};
    RECT ownBounds{};
    if (!GetClientRect(root, &client) || !GetWindowRect(own, &ownBounds))
        return;
    const long widthGap = (client.right - client.left) - (ownBounds.right - ownBounds.left);
    const long heightGap = (client.bottom - client.top) - (ownBounds.bottom - ownBounds.top);
    if (std::abs(widthGap) > 32 || std::abs(heightGap) > 96)
        return;
    if (!passesTitleTest(root))
        return;

    if (SetWindowSubclass(root, captionEvent, (UINT_PTR)this, (DWORD_PTR)this))
        subclassedWindow = root;
#endif
}

void Editor::toggleFullScreen()
{
    if (!panel.fullScreen && !isShowing())
        return;

    // The preset browser is a window of its own that belongs to the old place of the panel.
    if (panel.library.isVisible())
        panel.library.close();

    if (panel.fullScreen)
    {
        panel.fullScreen = false;
        fullView.stopTimer();
        fullView.setVisible(false);
        fullView.removeFromDesktop();
        addAndMakeVisible(panel, 0);
        if (panel.onApplyWidth)
            panel.onApplyWidth(getWidth());
        return;
    }

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(getScreenBounds());
    if (display == nullptr)
        return;

    panel.fullScreen = true;
    fullView.addAndMakeVisible(panel, 0);
    fullView.setBounds(display->totalArea);
    fullView.resized();
    // No title bar and no task-bar entry: the view draws its own title bar.
    fullView.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    fullView.setAlwaysOnTop(true);
    fullView.setVisible(true);
    fullView.toFront(true);
    fullView.grabKeyboardFocus();
    fullView.startTimer(500);
}

} // namespace trv
