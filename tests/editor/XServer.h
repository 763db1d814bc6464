#pragma once

#include <string>

namespace trv::test
{

// The X display the window tests run on. When DISPLAY is unset, a private Xvfb server is started
// before JUCE opens its display connection and stopped when the suite ends. On Windows the desktop
// is always available.
struct XServer
{
    // True when windows can be created; otherwise why() says what is missing.
    static bool available();
    static const std::string& why();
};

} // namespace trv::test
