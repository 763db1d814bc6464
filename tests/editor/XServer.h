#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace trv::test
{

// The X display the window tests run on. When DISPLAY is unset, or the suite is built with
// TRV_OWN_X_SERVER (for real input that must not meet other suites' windows), a private Xvfb server
// is started before JUCE opens its display connection and stopped when the suite ends. On Windows
// the desktop is always available.
struct XServer
{
    // True when windows can be created; otherwise why() says what is missing.
    static bool available();
    static const std::string& why();
};

// True when the suite can open real windows: a display server with at least one display.
inline bool canOpenWindows()
{
    return XServer::available() && !juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

} // namespace trv::test

// Skips the test, saying why, when no windows can be opened.
#define REQUIRE_DISPLAY()                                                                                    \
    do                                                                                                       \
    {                                                                                                        \
        if (!::trv::test::canOpenWindows())                                                                  \
            GTEST_SKIP() << "no X display for the window tests: " << ::trv::test::XServer::why();            \
    } while (false)
