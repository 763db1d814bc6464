#pragma once

#include <string>

namespace trv
{

// An X display for windows: the one DISPLAY names, or, when DISPLAY is unset or ownServer is set, a
// private Xvfb started here and stopped when the process ends. Call it before JUCE opens its display
// connection. The bare server has no window manager, so the atoms a window manager would create are
// made here and X errors are answered quietly, as the framework's own applications do. Returns
// false and says why when no display can be had. Repeated calls return the first answer.
//
// A virtual framebuffer reports no refresh rate, and the framework then paces its vertical blanks
// at 100 Hz; such a screen is given a mode that runs at refreshHz, as a monitor would (0 leaves it
// as it is). A display that has a refresh rate keeps it.
bool prepareXDisplay(std::string& why, bool ownServer = false, int refreshHz = 60);

} // namespace trv
