/*
 * Builds the settings popup from a snapshot of the current settings and applies nothing itself. An
 * item carries an integer code from menuItem, which the shown menu hands back as its result, so
 * whoever shows it has to map the code to an action. Submenus report through the same result, so
 * codes must stay distinct across the whole tree. Ticks and labels are fixed at build time, and a
 * changed state needs a new menu.
 */
#include "SettingsMenu.h"

namespace trv
{

namespace
{
// The Spanish text goes through fromUTF8 because juce::String's plain char constructor expects
// ASCII and would garble accents.
juce::String pick(bool spanish, const char* english, const char* spanishText)
{
    return spanish ? juce::String::fromUTF8(spanishText) : juce::String(english);
}

juce::PopupMenu oversamplingMenu(const SettingsMenuState& state)
{
    juce::PopupMenu menu;
    // The choice is an exponent: choice 2 shows 1 << 2 = 4× and returns 212. The state holds the
    // choice, not the factor.
    for (int choice = 0; choice < 4; ++choice)
        menu.addItem(menuItem::oversampling + choice, juce::String(1 << choice) + juce::String::fromUTF8("×"),
                     true, state.oversampling == choice);
    return menu;
}

juce::PopupMenu historyMenu(const SettingsMenuState& state)
{
    juce::PopupMenu menu;
    // The length itself is the offset, so 10 s returns 120. A new length must not land on another
    // code: 94 would give 204, the code for English.
    for (const int seconds : menuItem::historySeconds)
        menu.addItem(menuItem::history + seconds, juce::String(seconds) + " s", true,
                     state.historySeconds == seconds);
    return menu;
}

juce::PopupMenu moreMenu(const SettingsMenuState& state)
{
    const bool es = state.spanish;
    juce::PopupMenu menu;
    menu.addItem(menuItem::helpStrip, pick(es, "Help strip", "Ayuda inferior"), true, state.showHelp);
    menu.addItem(menuItem::copyToOtherBank, pick(es, "Copy to other bank", "Copiar al otro banco"));
    menu.addItem(menuItem::openPreset, pick(es, "Open preset...", "Abrir preset..."));
    menu.addItem(menuItem::savePreset, pick(es, "Save preset...", "Guardar preset..."));
    menu.addSubMenu(pick(es, "History", "Historial"), historyMenu(state));
    return menu;
}
} // namespace

juce::PopupMenu buildSettingsMenu(const SettingsMenuState& state, juce::LookAndFeel& look)
{
    const bool es = state.spanish;
    juce::PopupMenu menu;
    menu.setLookAndFeel(&look);

    for (size_t i = 0; i < std::size(menuItem::zoomWidths); ++i)
    {
        // The width doubles as the result code. The two zoom arrays are read with one index and
        // must keep the same length and order.
        const int width = menuItem::zoomWidths[i];
        // Full screen disables the zoom items and clears their tick. A freely dragged width such
        // as 900 matches no entry, so none is ticked.
        menu.addItem(width, juce::String(menuItem::zoomPercents[i]) + "%", !state.fullScreen,
                     !state.fullScreen && state.editorWidth == width);
    }
    menu.addSeparator();
    menu.addSubMenu(pick(es, "Oversampling", "Sobremuestreo"), oversamplingMenu(state));
    // Only the language not in use is offered, each under its own code, so the result names the
    // target language directly.
    if (es)
        menu.addItem(menuItem::english, "English");
    else
        menu.addItem(menuItem::spanish, juce::String::fromUTF8("Español"));
    menu.addItem(menuItem::fullScreen, state.fullScreen
                                           ? pick(es, "Exit Full Screen", "Salir de pantalla completa")
                                           : pick(es, "Full Screen", "Pantalla completa"));
    menu.addSubMenu(pick(es, "More", "Más"), moreMenu(state));
    return menu;
}

} // namespace trv
