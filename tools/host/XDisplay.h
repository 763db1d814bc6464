#pragma once

#include <string>

namespace trv
{

// An X display for windows: the one DISPLAY names, or, when DISPLAY is unset or ownServer is set, a
// private Xvfb started here and stopped when the process ends. Call it before JUCE opens its display
// connection. The bare server has no window manager, so the atoms a window manager would create are
// made here and X errors are answered quietly, as the framework's own applications do. Returns
// false and says why when no display can be had. Repeated calls return the first answer.
bool prepareXDisplay(std::string& why, bool ownServer = false);

} // namespace trv
