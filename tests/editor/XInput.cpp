/*
 * Injects pointer, button and key events into the X server and opens plain X windows, all over the
 * one connection owned by the screen member. Each action ends in flush(), which syncs with the
 * server and then runs the message loop, unless a live Burst has cleared pumpEach.
 * Component-relative calls are converted to global, then physical, coordinates in moveTo().
 */
#include "XInput.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace trv::test
{

// Relies on screen being declared before display in the class, so the connection exists when its
// pointer is read.
XInput::XInput() : display(static_cast<::_XDisplay*>(screen.nativeDisplay())) {}

XInput::~XInput()
{
    // Runs while screen, destroyed after this body, still holds the connection; the sync pushes
    // out the buffered destroy requests.
    for (auto window : foreignWindows)
        XDestroyWindow(display, window);
    if (display != nullptr)
        XSync(display, False);
}

void XInput::settle(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

void XInput::flush()
{
    screen.sync();
    if (pumpEach)
        settle();
}

void XInput::moveTo(juce::Point<int> at)
{
    screen.moveTo(juce::Desktop::getInstance().getDisplays().logicalToPhysical(at));
    flush();
}

void XInput::moveTo(const juce::Component& target, juce::Point<int> local)
{
    moveTo(target.localPointToGlobal(local));
}

void XInput::press(int button)
{
    screen.press(button);
    flush();
}

void XInput::release(int button)
{
    screen.release(button);
    flush();
}

void XInput::click(const juce::Component& target, juce::Point<int> local)
{
    moveTo(target, local);
    press();
    release();
}

void XInput::drag(const juce::Component& target, juce::Point<int> from, juce::Point<int> to)
{
    moveTo(target, from);
    press();
    constexpr int steps = 4;
    // Multiplying before dividing makes the last step land exactly on the target: a distance of 10
    // gives 2, 5, 7, 10, where dividing first would stop at 8.
    for (int i = 1; i <= steps; ++i)
        moveTo(target, from + (to - from) * i / steps);
    release();
}

void XInput::wheel(const juce::Component& target, juce::Point<int> local, bool down)
{
    moveTo(target, local);
    const int button = down ? 5 : 4;
    press(button);
    release(button);
}

void XInput::key(unsigned long keysym, bool shift, bool control)
{
    const auto code = XKeysymToKeycode(display, (KeySym)keysym);
    const auto shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    const auto controlCode = XKeysymToKeycode(display, XK_Control_L);
    // Modifiers go down before the key and up after it, in reverse order. CurrentTime is 0, which
    // XTest reads as no delay.
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
    if (control)
        XTestFakeKeyEvent(display, controlCode, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (control)
        XTestFakeKeyEvent(display, controlCode, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
    flush();
}

void XInput::type(const juce::String& text)
{
    for (auto c : text)
    {
        // Latin-1 characters have their code as keysym; the keyboard map tells whether the
        // character sits on the shifted level of its key.
        const auto keysym = c == ' ' ? (KeySym)XK_space : (KeySym)c;
        const auto code = XKeysymToKeycode(display, keysym);
        // For 'A' the unshifted level of the key holds 'a', so the two differ and Shift is
        // pressed.
        const bool shifted = code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) != keysym;
        key(keysym, shifted);
    }
}

void XInput::pressEscape()
{
    key(XK_Escape);
}

void XInput::selectAllAndDelete()
{
    key(XK_a, false, true);
    key(XK_BackSpace);
}

unsigned long XInput::openForeignWindow(juce::Rectangle<int> area)
{
    const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical(area);
    // The local screen is the X screen number and hides the member of that name.
    const int screen = DefaultScreen(display);
    const auto window =
        XCreateSimpleWindow(display, RootWindow(display, screen), physical.getX(), physical.getY(),
                            (unsigned int)physical.getWidth(), (unsigned int)physical.getHeight(), 0,
                            BlackPixel(display, screen), WhitePixel(display, screen));
    XMapRaised(display, window);
    foreignWindows.push_back(window);
    flush();
    return window;
}

void XInput::focusWindow(unsigned long window)
{
    // The server rejects a window that is not viewable; if it is unmapped later, focus reverts to
    // its parent.
    XSetInputFocus(display, (Window)window, RevertToParent, CurrentTime);
    flush();
}

unsigned long XInput::focusedWindow() const
{
    // Can also be None or PointerRoot, which are not window ids.
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    return focused;
}

} // namespace trv::test
