#pragma once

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

} // namespace trv::test
