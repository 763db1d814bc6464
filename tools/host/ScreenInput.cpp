/*
 * Sends synthetic pointer events and reads screen pixels over one Xlib connection, opened by the
 * constructor and closed by the destructor. Without a display or its XTest extension the
 * connection stays null, and calls then do nothing or return a zero or empty value. Events are
 * flushed but not waited for, so a caller that depends on their having been handled calls sync()
 * next.
 */
#include "ScreenInput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace trv
{

namespace
{
Display* asDisplay(void* connection)
{
    return static_cast<Display*>(connection);
}
} // namespace

ScreenInput::ScreenInput()
{
    auto* display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (display != nullptr && !XTestQueryExtension(display, &event, &error, &major, &minor))
    {
        // Without XTest no event could be sent, so the connection is given up and available()
        // reports false.
        XCloseDisplay(display);
        display = nullptr;
    }
    connection = display;
}

ScreenInput::~ScreenInput()
{
    if (connection != nullptr)
        XCloseDisplay(asDisplay(connection));
}

juce::Point<int> ScreenInput::pointer() const
{
    if (connection == nullptr)
        return {};
    auto* display = asDisplay(connection);
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
}

void ScreenInput::moveTo(juce::Point<int> at)
{
    if (connection == nullptr)
        return;
    // Screen -1 means the one the pointer is on. Xlib buffers requests, so without the flush the
    // move could stay in this process.
    XTestFakeMotionEvent(asDisplay(connection), -1, at.x, at.y, CurrentTime);
    XFlush(asDisplay(connection));
}

void ScreenInput::sync()
{
    if (connection != nullptr)
        XSync(asDisplay(connection), False);
}

void ScreenInput::press(int button)
{
    if (connection == nullptr)
        return;
    XTestFakeButtonEvent(asDisplay(connection), (unsigned)button, True, CurrentTime);
    XFlush(asDisplay(connection));
}

void ScreenInput::release(int button)
{
    if (connection == nullptr)
        return;
    XTestFakeButtonEvent(asDisplay(connection), (unsigned)button, False, CurrentTime);
    XFlush(asDisplay(connection));
}

juce::Rectangle<int> ScreenInput::screenBounds() const
{
    if (connection == nullptr)
        return {};
    auto* display = asDisplay(connection);
    const int screen = DefaultScreen(display);
    return {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
}

juce::Image ScreenInput::capture(juce::Rectangle<int> area)
{
    // XGetImage raises an X error for an area reaching off the screen. Clipping can make the image
    // smaller than asked: 100 pixels from x = 1900 on a 1920-pixel screen give 20 columns.
    area = area.getIntersection(screenBounds());
    if (connection == nullptr || area.isEmpty())
        return {};
    auto* display = asDisplay(connection);
    XSync(display, False);
    auto* pixels = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                             (unsigned)area.getWidth(), (unsigned)area.getHeight(), AllPlanes, ZPixmap);
    if (pixels == nullptr)
        return {};

    juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    {
        juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = XGetPixel(pixels, x, y);
                // The fixed shifts need red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
                // 0x336699 gives 51, 102, 153.
                out.setPixelColour(x, y,
                                   juce::Colour((juce::uint8)((p & pixels->red_mask) >> 16),
                                                (juce::uint8)((p & pixels->green_mask) >> 8),
                                                (juce::uint8)(p & pixels->blue_mask)));
            }
    }
    XDestroyImage(pixels);
    return image;
}

} // namespace trv
