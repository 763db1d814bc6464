#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trv
{

// Result codes of the settings menu.
namespace menuItem
{
constexpr int zoomWidths[]{672, 840, 1050, 1260, 1680}; // 80, 100, 125, 150, 200 % of 840 px
constexpr int zoomPercents[]{80, 100, 125, 150, 200};
constexpr int firstZoom = 672;
constexpr int oversampling = 210; // + choice 0..3
constexpr int english = 204;
constexpr int spanish = 206;
constexpr int fullScreen = 107;
constexpr int helpStrip = 205;
constexpr int copyToOtherBank = 104;
constexpr int openPreset = 101;
constexpr int savePreset = 102;
constexpr int history = 110; // + seconds: 111, 113, 115, 116, 120
constexpr int historySeconds[]{1, 3, 5, 6, 10};
} // namespace menuItem

// What the settings menu shows ticked, enabled and in which language.
struct SettingsMenuState
{
    bool spanish = false;
    bool fullScreen = false;
    int editorWidth = 840;
    int oversampling = 0;
    bool showHelp = true;
    int historySeconds = 6;
};

// Builds the settings menu fresh: zoom, oversampling, language, full screen and the "More" submenu
// with the help strip, the bank copy, the preset files and the history window.
juce::PopupMenu buildSettingsMenu(const SettingsMenuState& state, juce::LookAndFeel& look);

} // namespace trv
