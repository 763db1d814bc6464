// Sheets of the action buttons: every LED key and header button in each lamp and mouse state, at
// the sizes the panel shows them.

#include "Sheets.h"

#include "display/Translations.h"
#include "editor/Action.h"

#include <cmath>

namespace trv::render
{

namespace
{

// The text the panel gives a button with this id in a language (the power key and the header IN
// button read "ACT" in Spanish).
juce::String buttonText(const juce::String& englishText, bool spanish)
{
    // The exception is chosen by the English text and not by the id, so the key with id Power and
    // the header button with id IN both take it. The match is exact and comes before the general
    // lookup, which would otherwise decide the word.
    if (englishText == "IN")
        return spanish ? "ACT" : "IN";
    return localise(englishText, spanish);
}

// Natural width for a natural height at the aspect ratio of the panel rectangle, halves to even.
int naturalWidthFor(int naturalHeight, float w, float h)
{
    // The header areas are 17 units high and drawn from a natural height of 42, so a button 41
    // wide gives 42 * 41 / 17 = 101.29, hence 101, and one 18 wide gives 44.47, hence 44. The
    // product is formed in float, so nothing is truncated before the rounding.
    return (int)std::nearbyint((float)naturalHeight * w / h);
}

// One value stands for lamp level, mouse state and enablement together, so a sheet cannot ask for
// a combination such as lit and pressed. The last three looks are drawn with the lamp at 0.
enum class Look
{
    lit,
    half,
    unlit,
    highlighted,
    pressed,
    disabled
};

const char* lookName(Look look)
{
    switch (look)
    {
        case Look::lit:
            return "lit";
        case Look::half:
            return "level 0.5";
        case Look::unlit:
            return "unlit";
        case Look::highlighted:
            return "mouse over";
        case Look::pressed:
            return "pressed";
        case Look::disabled:
            return "disabled";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a new look
    // needs its own case or its caption stays blank.
    return "";
}

// Makes a button in a look; the mouse states follow once it is on its sheet (see showMouseLook).
std::unique_ptr<Action> makeButton(const juce::String& id, const juce::String& text, int style, Look look,
                                   const SheetOptions& options)
{
    auto button = std::make_unique<Action>(text, style);
    // The id stays the same in both languages while the text changes: the Power key may read IN or
    // ACT.
    button->setComponentID(id);
    button->lightSkin = options.lightSkin;
    // Only lit and half give a level above 0; unlit, highlighted, pressed and disabled all fall
    // through to 0.
    button->setLevel(look == Look::lit ? 1.0f : look == Look::half ? 0.5f : 0.0f);
    button->setEnabled(look != Look::disabled);
    // Neither the button nor its children take part in mouse hit testing, so the real pointer
    // cannot disturb the look being shown.
    button->setInterceptsMouseClicks(false, false);
    return button;
}

// Sets a button's mouse state as if the mouse were over it or pressing it. Buttons recompute that
// state from the real mouse when they are added to a parent, so this comes after adding.
void showMouseLook(juce::Button& button, Look look)
{
    // The other looks leave the state as it was after adding, so it is safe to call this for every
    // button.
    if (look == Look::highlighted)
        button.setState(juce::Button::buttonOver);
    if (look == Look::pressed)
        button.setState(juce::Button::buttonDown);
}

// The id and text differ where several keys share one id, as the three FADE rows do, or where the
// label is not the id, as with ahead1 and 0.5.
struct KeyRow
{
    const char* id;
    const char* text;
    float size; // panel units
};

std::unique_ptr<juce::Component> buildKeys(const SheetOptions& options)
{
    const KeyRow rows[] = {{"Power", "IN", 36},  {"EXT SC", "EXT SC", 36}, {"LISTEN", "LISTEN", 36},
                           {"LINK", "LINK", 47}, {"ANALOG", "ANALOG", 47}, {"NORMAL", "NORMAL", 38},
                           {"SOFT", "SOFT", 38}, {"FADE", "FADE ON", 38},  {"FADE", "FADE OFF", 38},
                           {"FADE", "FADE", 38}, {"ahead0", "OFF", 26},    {"ahead1", "0.5", 26},
                           {"ahead3", "2", 26},  {"ahead6", "10", 26}};
    const Look looks[] = {Look::lit,         Look::half,    Look::unlit,
                          Look::highlighted, Look::pressed, Look::disabled};

    constexpr float left = 70.0f, column = 62.0f, rowGap = 10.0f;
    float height = 20.0f;
    // The sizes add up to 496 and the 14 gaps to 140, so the canvas is 20 + 636 = 656 high. Rows
    // start at 16, which leaves 4 units below the last gap.
    for (const auto& row : rows)
        height += row.size + rowGap;
    auto canvas =
        std::make_unique<SheetCanvas>((int)(left + column * 6.0f + 10.0f), (int)height, options.lightSkin);

    // The count of 6 here, in the row loop and in the canvas width must match the looks array.
    for (int c = 0; c < 6; ++c)
        canvas->addCaption(lookName(looks[c]), {left + column * (float)c, 2.0f, column, 12.0f});
    float y = 16.0f;
    for (const auto& row : rows)
    {
        const juce::String english(row.text);
        // The prefix includes the space, so FADE ON and FADE OFF keep their English text in both
        // languages while plain FADE is still looked up.
        const auto text = english.startsWith("FADE ") ? english : buttonText(english, options.spanish);
        canvas->addCaption(juce::String(row.id) + " \"" + text + "\"", {0.0f, y, left, row.size});
        for (int c = 0; c < 6; ++c)
        {
            auto& key = canvas->adopt(makeButton(row.id, text, Action::keyStyle, looks[c], options));
            // Centres the key in its column: a 36 unit key in a 62 unit column is shifted by 13,
            // one of 47 by 7.5. Every key has a natural size of 180 x 180 and is scaled down to
            // its row's size.
            placeScaled(key, left + column * (float)c + (column - row.size) * 0.5f, y, row.size, row.size,
                        180, 180);
            // Must follow adopt, since joining a parent would reset the state.
            showMouseLook(key, looks[c]);
        }
        y += row.size + rowGap;
    }
    return canvas;
}

// The area is relative to the top left of the bar; buildHeader adds the top of each row to it.
struct HeaderButton
{
    const char* id;
    const char* text;
    int style;
    juce::Rectangle<float> area; // panel units
};

std::unique_ptr<juce::Component> buildHeader(const SheetOptions& options)
{
    const HeaderButton buttons[] = {{"<", "<", Action::flatStyle, {10, 3, 17, 17}},
                                    {">", ">", Action::flatStyle, {31, 3, 17, 17}},
                                    {"Preset", "Master / Warm Tape *", Action::presetStyle, {56, 3, 168, 17}},
                                    {"IN", "IN", Action::flatStyle, {232, 3, 24, 17}},
                                    {"A", "A", Action::flatStyle, {261, 3, 18, 17}},
                                    {"B", "B", Action::flatStyle, {282, 3, 19, 17}},
                                    {"Copy", "Copy", Action::flatStyle, {309, 3, 41, 17}},
                                    {"Paste", "Paste", Action::flatStyle, {354, 3, 41, 17}},
                                    {"SC", "SC", Action::flatStyle, {402, 3, 31, 17}},
                                    {"Advanced", "Advanced", Action::flatStyle, {438, 3, 55, 17}},
                                    {"Brightness", "Brightness", Action::flatStyle, {704, 3, 18, 17}},
                                    {"Menu", "Menu", Action::flatStyle, {725, 3, 20, 17}}};
    const Look looks[] = {Look::unlit, Look::lit, Look::highlighted, Look::disabled};
    constexpr float barHeight = 23.0f, rowHeight = 36.0f;

    auto canvas = std::make_unique<SheetCanvas>(750, (int)(rowHeight * 4.0f), options.lightSkin);
    // Runs when the canvas paints, after this function has returned, so it must not hold
    // references to locals. Each bar fills 23 of its row's 36 units and leaves 13 for the caption.
    canvas->paintExtra = [=](juce::Graphics& g)
    {
        g.setColour(juce::Colour(0xff323436));
        for (int r = 0; r < 4; ++r)
            g.fillRect(0.0f, rowHeight * (float)r, 750.0f, barHeight);
    };
    for (int r = 0; r < 4; ++r)
    {
        const auto top = rowHeight * (float)r;
        canvas->addCaption(lookName(looks[r]), {500.0f, top + barHeight, 200.0f, rowHeight - barHeight});
        for (const auto& b : buttons)
        {
            auto text = juce::String::fromUTF8(b.text);
            // The preset button shows a preset name, not a fixed label, so its Spanish sample is
            // given here instead of being looked up.
            if (b.style == Action::presetStyle)
                text = options.spanish ? juce::String::fromUTF8("Máster / Cinta cálida *") : text;
            else
                text = buttonText(text, options.spanish);
            auto& button = canvas->adopt(makeButton(b.id, text, b.style, looks[r], options));
            // The natural width follows from the area, so the scale is nearly equal in both
            // directions: 168 x 17 becomes 415 x 42.
            placeScaled(button, b.area.getX(), top + b.area.getY(), b.area.getWidth(), b.area.getHeight(),
                        naturalWidthFor(42, b.area.getWidth(), b.area.getHeight()), 42);
            showMouseLook(button, looks[r]);
        }
    }
    return canvas;
}

// One LED key and one header button at their natural sizes, to inspect details.
std::unique_ptr<juce::Component> buildNatural(const SheetOptions& options)
{
    auto canvas = std::make_unique<SheetCanvas>(800, 262, options.lightSkin);
    const auto linkText = buttonText("LINK", options.spanish);
    auto& unlit = canvas->adopt(makeButton("LINK", linkText, Action::keyStyle, Look::unlit, options));
    // Placed and natural sizes are equal throughout this sheet, so nothing is scaled.
    placeScaled(unlit, 10, 10, 180, 180, 180, 180);
    auto& half = canvas->adopt(makeButton("LINK", linkText, Action::keyStyle, Look::half, options));
    placeScaled(half, 200, 10, 180, 180, 180, 180);
    auto& lit = canvas->adopt(makeButton("LINK", linkText, Action::keyStyle, Look::lit, options));
    placeScaled(lit, 390, 10, 180, 180, 180, 180);
    auto& fade = canvas->adopt(makeButton("FADE", "FADE ON", Action::keyStyle, Look::lit, options));
    placeScaled(fade, 580, 10, 180, 180, 180, 180);
    canvas->addCaption("LINK unlit, 0.5, lit; FADE ON lit (natural size)", {10, 193, 560, 12});

    auto& preset = canvas->adopt(makeButton("Preset",
                                            options.spanish ? juce::String::fromUTF8("Bajo con sidechain")
                                                            : juce::String("Bass Sidechain"),
                                            Action::presetStyle, Look::unlit, options));
    // The header widths used from here on are those naturalWidthFor gives for the same buttons in
    // buildHeader: 415, 44, 49, 42, 42 and 101. A change to an area there needs the matching
    // number changed here.
    placeScaled(preset, 10, 212, 415, 42, 415, 42);
    auto& theme =
        canvas->adopt(makeButton("Brightness", "Brightness", Action::flatStyle, Look::unlit, options));
    placeScaled(theme, 440, 212, 44, 42, 44, 42);
    auto& menu = canvas->adopt(makeButton("Menu", "Menu", Action::flatStyle, Look::unlit, options));
    placeScaled(menu, 490, 212, 49, 42, 49, 42);
    auto& previous = canvas->adopt(makeButton("<", "<", Action::flatStyle, Look::lit, options));
    placeScaled(previous, 545, 212, 42, 42, 42, 42);
    auto& next = canvas->adopt(makeButton(">", ">", Action::flatStyle, Look::unlit, options));
    placeScaled(next, 593, 212, 42, 42, 42, 42);
    auto& paste = canvas->adopt(
        makeButton("Paste", localise("Paste", options.spanish), Action::flatStyle, Look::disabled, options));
    placeScaled(paste, 641, 212, 101, 42, 101, 42);
    return canvas;
}

} // namespace

void addButtonSheets(std::vector<Sheet>& sheets)
{
    // The builders are handed over uncalled, so registering a sheet creates no components.
    sheets.push_back({"keys", "every LED key in each lamp and mouse state, panel size", buildKeys});
    sheets.push_back({"header", "the top-bar buttons unlit, lit, under the mouse and disabled", buildHeader});
    sheets.push_back({"buttons-natural", "LED keys and header buttons at their natural size", buildNatural});
}

} // namespace trv::render
