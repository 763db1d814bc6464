/*
 * Draws the preset browser and turns pointer, key and focus events into calls on the store it
 * inherits from. A pointer position becomes a Region through regionAt, act carries that region
 * out, and the paint methods draw from the same scroll, tag and hover state, so hit areas and
 * drawn boxes must be changed together. Typed text flows from the two boxes into the store and
 * comes back through boxTextsChanged. Opening shows the window, makes it modal and focuses the
 * search box; a delayed check closes it once the focus has really left.
 */
#include "PresetLibrary.h"

#include "../display/DrawingKit.h"
#include "../display/Translations.h"
#include "../engine/Processor.h"

#include <cmath>
#include <optional>

namespace trv
{

namespace
{
// The browser's own colours: it looks the same in both skins.
const juce::Colour windowBackground{0xff18191b};
const juce::Colour controlIdle{0xff2b2d30};
const juce::Colour controlHovered{0xff53565a};
const juce::Colour controlSelected{0xff42454a};
const juce::Colour scrollTrack{0xff323338};
const juce::Colour textColour{0xfff0eee7};
const juce::Colour dimText{0xffacb2ba};
const juce::Colour disabledLabel{0x99acb2ba};
const juce::Colour accent{0xffffcc76};
const juce::Colour boxBackground{0xff26282b};
const juce::Colour boxOutline{0xff45474a};

constexpr int textBoxFontHeight = 14;
// The grid limits are inclusive and hold three rows of tags, starting at 82, 103 and 124; the last
// box ends at 143.
constexpr int gridTop = 82;
constexpr int gridBottom = 144;
constexpr int buttonsTop = 326;
constexpr int buttonsBottom = 348;

using Area = juce::Rectangle<float>;

void fillBox(juce::Graphics& g, Area area, float radius, juce::Colour colour)
{
    g.setColour(colour);
    g.fillRoundedRectangle(area, radius);
}

// The favourite mark: five points, the first straight up, filled when marked, else outlined.
void drawStar(juce::Graphics& g, float cx, float cy, bool filled)
{
    juce::Path star;
    star.addStar({cx, cy}, 5, 3.8f, 7.6f);
    g.setColour(accent);
    if (filled)
        g.fillPath(star);
    else
        g.strokePath(star, juce::PathStrokeType(1.05f));
}

void label(juce::Graphics& g, const juce::String& text, Area area, float height, juce::Colour colour,
           juce::Justification justification, int style = juce::Font::plain)
{
    drawLabel(g, text, area, height, colour, style, 0.0f, justification);
}

// Rounds halves to the even neighbour, as the scroll bar's position rule asks.
int roundHalfToEven(double value)
{
    // nearbyint follows the current rounding mode, which by default sends 2.5 to 2 and 3.5 to 4.
    return (int)std::nearbyint(value);
}
} // namespace

PresetLibrary::PresetLibrary(Processor& processorToUse, juce::File fileToUse)
    : LibraryStore(processorToUse, std::move(fileToUse))
{
    setName("Library");
    setComponentID("Library");
    setSize(naturalWidth, naturalHeight);
    // paint fills a rounded rectangle, so the corner pixels stay uncovered and the component must
    // not claim to be opaque.
    setOpaque(false);
    setWantsKeyboardFocus(true);
    // Clicks on the list and the buttons leave the focus in the box being typed in.
    setMouseClickGrabsKeyboardFocus(false);
    // toggleOpen decides between opening and closing by visibility, so the browser has to start
    // hidden.
    setVisible(false);

    setUpTextBox(searchBox, {11, 53, 318, 25});
    setUpTextBox(nameBox, {11, 298, 318, 24});
    // These callbacks carry typing into the store. The way back, boxTextsChanged, sets the text
    // without a notification, so the two directions cannot call each other in a loop.
    searchBox.onTextChange = [this] { setSearchText(searchBox.getText()); };
    nameBox.onTextChange = [this] { setNameText(nameBox.getText()); };

    updateTexts();
}

PresetLibrary::~PresetLibrary()
{
    // Given away while both boxes still exist: the focus callbacks look at them. A check scheduled
    // now could only find the browser gone, and would outlive it as a pending timer.
    beingDestroyed = true;
    if (hasKeyboardFocus(true))
        giveAwayKeyboardFocus();
    if (isCurrentlyModal(false))
        exitModalState(0);
}

void PresetLibrary::setUpTextBox(juce::TextEditor& box, juce::Rectangle<int> bounds)
{
    box.setFont(makeFont((float)textBoxFontHeight, juce::Font::plain, 0.0f));
    box.setInputRestrictions(maxTextLength);
    box.setMultiLine(false);
    box.setColour(juce::TextEditor::backgroundColourId, boxBackground);
    box.setColour(juce::TextEditor::outlineColourId, boxOutline);
    box.setColour(juce::TextEditor::focusedOutlineColourId, accent);
    box.setColour(juce::TextEditor::textColourId, textColour);
    box.setColour(juce::TextEditor::highlightColourId, accent.withAlpha(0.35f));
    box.setColour(juce::TextEditor::highlightedTextColourId, textColour);
    box.setColour(juce::CaretComponent::caretColourId, textColour);
    box.setIndents(6, 4);
    // While a box has the focus, Escape is reported through the editor's own callback; keyPressed
    // covers the browser itself holding the focus.
    box.onEscapeKey = [this] { close(); };
    box.setBounds(bounds);
    addAndMakeVisible(box);
}

void PresetLibrary::updateTexts()
{
    // The language must be taken before the next two calls: tr reads this field, and the rebuilt
    // rows should match the captions.
    spanish = processor.spanish.load();
    searchBox.setTextToShowWhenEmpty(tr("Search presets"), dimText);
    rebuildRows();
}

juce::String PresetLibrary::tr(const char* english) const
{
    return localise(juce::String::fromUTF8(english), spanish);
}

// ---- Opening and closing --------------------------------------------------------------------------

void PresetLibrary::toggleOpen(juce::Component& anchorComponent)
{
    if (isVisible())
    {
        close();
        return;
    }

    anchor = &anchorComponent;
    // Each opening gets its own number, so a focus check still pending from an earlier opening
    // recognises that it is out of date.
    ++openCount;

    reload();
    statusText.clear();
    updateTexts();

    // Placement needs the anchor's screen position and its top-level window, which mean something
    // only while the anchor is on screen.
    if (anchorComponent.isShowing())
        placeBelowAnchor();

    setVisible(true);
    toFront(false);
    if (isShowing())
    {
        // The arguments ask for no focus grab by the window itself, no callback and no deletion on
        // dismissal: the browser is reused for the next opening.
        enterModalState(false, nullptr, false);
        // Set before the focus moves, because focusGained sends the focus to this box. Otherwise a
        // new opening could return to the name box used last time.
        typingBox = &searchBox;
        searchBox.grabKeyboardFocus();
    }
}

void PresetLibrary::placeBelowAnchor()
{
    auto* window = anchor->getTopLevelComponent();
    const auto windowBounds = window->getScreenBounds();
    const auto anchorBounds = anchor->getScreenBounds();

    // If no display is found for the anchor, the window's surroundings, 360 pixels on each side,
    // serve as the allowed area.
    auto area = windowBounds.expanded(360);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(anchorBounds))
        area = display->userArea;

    // Shrinking to the area first keeps the limits below in order, since the right edge minus w
    // can then never fall left of the area.
    const int w = juce::jmin(naturalWidth, area.getWidth());
    const int h = juce::jmin(naturalHeight, area.getHeight());
    // The browser lines up with the left edge of the window, not of the button, and is pushed back
    // inside the area. On an area from 0 to 1920, a window at x 1700 gives 1580, which is 1920
    // less 340.
    const int x = juce::jlimit(area.getX(), area.getRight() - w, windowBounds.getX());
    const int y = juce::jlimit(area.getY(), area.getBottom() - h, anchorBounds.getBottom() + 2);
    setBounds(x, y, w, h);
    // Over a window that floats above the others (the full-screen view) it must float too.
    setAlwaysOnTop(window->isAlwaysOnTop());

    // Closing only hides the component, so it stays a desktop window and later openings skip this
    // step.
    if (!isOnDesktop())
        addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowHasDropShadow);
}

void PresetLibrary::close()
{
    // Giving the focus away while still showing can schedule a focus check. That check does
    // nothing later, as it finds the browser hidden or, after a reopening, a different openCount.
    if (hasKeyboardFocus(true))
        giveAwayKeyboardFocus();
    setVisible(false);
    // The mouse-up that normally ends a drag may not arrive once the window is hidden.
    draggingScroll = false;
}

bool PresetLibrary::keyPressed(const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    close();
    return true;
}

bool PresetLibrary::canModalEventBeSentToComponent(const juce::Component* target)
{
    // Letting the click through to the button makes toggleOpen see a visible browser and close it.
    // The null test matters once the button is gone: the safe pointer then gives null too, and a
    // null target must not match.
    return target != nullptr && target == anchor.getComponent();
}

void PresetLibrary::inputAttemptWhenModal()
{
    close();
}

void PresetLibrary::focusOfChildComponentChanged(FocusChangeType)
{
    // When the focus leaves both boxes neither matches, so typingBox keeps the last one used and
    // focusGained can return to it.
    for (auto* box : {&searchBox, &nameBox})
        if (box->hasKeyboardFocus(false))
            typingBox = box;
    scheduleFocusCheck();
}

void PresetLibrary::focusGained(FocusChangeType cause)
{
    // When the window system activates the window (as it does once the new window is mapped, or
    // when the user comes back to it), the framework gives the focus to the window as a whole: the
    // box the user was typing in takes it back.
    if (cause == focusChangedDirectly && isShowing())
        typingBox->grabKeyboardFocus();
}

void PresetLibrary::focusLost(FocusChangeType)
{
    // Focus that leaves from the browser itself (it may hold it for a moment while the window is
    // activated) closes it the same way as focus leaving one of its boxes.
    scheduleFocusCheck();
}

bool PresetLibrary::hasFocusInside() const
{
    // The argument includes child components, so either text box counts as inside.
    return hasKeyboardFocus(true);
}

void PresetLibrary::scheduleFocusCheck()
{
    if (beingDestroyed || !isShowing() || hasFocusInside())
        return;

    // The focus may only be passing between windows (a click back into the browser): look again a
    // moment later, and only act on the same opening.
    juce::Component::SafePointer<PresetLibrary> self(this);
    const int opening = openCount;
    juce::Timer::callAfterDelay(focusCheckDelayMs,
                                [self, opening]
                                {
                                    // The safe pointer goes null if the browser is deleted during
                                    // the delay. The count stops a check from the previous opening
                                    // from closing a browser reopened within the 85 ms.
                                    if (self != nullptr && self->openCount == opening && self->isShowing() &&
                                        !self->hasFocusInside())
                                        self->close();
                                });
}

// ---- Regions and actions --------------------------------------------------------------------------

PresetLibrary::Region PresetLibrary::regionAt(int x, int y) const
{
    // The tests run from top to bottom and the first match wins. This one takes the whole title
    // strip, so later tests can assume y is above 28.
    if (y <= 28)
        return x >= 300 ? Region{Region::closeBox} : Region{};

    if (y <= 52 && x > 220)
        return {Region::favouritesButton};

    if (y >= 30 && y <= 49 && x >= 142 && x <= 216)
        return {Region::tagsButton};

    // Cells are 80 wide and 21 high, four to a row, and the gap after a box belongs to that box.
    // Point (100, 110) is column 90 / 80 = 1, row 28 / 21 = 1, hence tag 5.
    if (tagsShown && y >= gridTop && y <= gridBottom && x >= 10 && x <= 329)
        return {Region::tagButton, (x - 10) / 80 + ((y - gridTop) / rowPitch) * 4};

    // Six visible rows put the top at 277 - 126 = 151, below the tag grid; nine put it at 88, over
    // the space the hidden grid leaves. With six, y 200 is slot 49 / 21 = 2.
    const int top = rowTop();
    if (y >= top && y < rowAreaBottom)
    {
        if (x > 320)
            return {Region::scrollBar};
        const int slot = (y - top) / rowPitch;
        // A slot is relative to the scroll position, and slots beyond the end of a short list hit
        // nothing.
        if (scroll + slot < (int)getRows().size())
            return {x <= 290 ? Region::applyArea : Region::starArea, slot};
        return {};
    }

    // The right limit keeps the index in range: x 10 to 115 gives 0, 116 to 221 gives 1 and 222 to
    // 327 gives 2, while 328 would give 3.
    if (y >= buttonsTop && y <= buttonsBottom && x >= 10 && x <= 327)
        return {Region::editButton, (x - 10) / 106};

    return {};
}

void PresetLibrary::act(Region region, int y)
{
    // Cleared before the action runs, so a message set by the action itself survives.
    statusText.clear();
    // A pending delete confirmation outlives only a press on Delete. Every other region, empty
    // space included, cancels it.
    if (!(region.kind == Region::editButton && region.index == 2))
        deleteArmed = false;

    // Applying or starring rebuilds the list: work on a copy of the row.
    auto rowInSlot = [this](int slot) -> std::optional<Row>
    {
        const int index = scroll + slot;
        if (index >= 0 && index < (int)getRows().size())
            return getRows()[(size_t)index];
        return std::nullopt;
    };

    switch (region.kind)
    {
        case Region::closeBox:
            close();
            break;
        case Region::scrollBar:
            // From here mouseDrag keeps scrolling even when the pointer strays off the narrow bar,
            // until the button is released.
            draggingScroll = true;
            scrollTo(y);
            break;
        case Region::favouritesButton:
            favouritesOnly = !favouritesOnly;
            // A changed filter gives a different list, so the old scroll position no longer refers
            // to the same presets.
            scroll = 0;
            rebuildRows();
            break;
        case Region::tagsButton:
            tagsShown = !tagsShown;
            // rowTop derives from this count, so the list grows upwards into the space of the grid
            // while its bottom edge stays at 277.
            visibleRows = tagsShown ? 6 : 9;
            rebuildRows();
            break;
        case Region::tagButton:
            tagIndex = region.index;
            scroll = 0;
            rebuildRows();
            break;
        case Region::applyArea:
            if (auto row = rowInSlot(region.index))
                applyRow(*row);
            break;
        case Region::starArea:
            if (auto row = rowInSlot(region.index))
                toggleStar(*row);
            break;
        case Region::editButton:
            // Regions count the buttons from 0, editEntry from 1: Save New is 1, Rename 2 and
            // Delete 3.
            editEntry(region.index + 1);
            break;
        case Region::none:
            break;
    }
    repaint();
}

// Maps y to a fraction of the scroll range, with a small dead zone at both ends. With six rows
// showing, span is 126 and f is (y - 158) / 111, so 158 is the top and 269 the end. For 20
// presets, y 200 gives 0.378 of 14, which rounds to 5. A list that fits has a range of 0 and stays
// at the top.
void PresetLibrary::scrollTo(int y)
{
    const int span = visibleRows * rowPitch;
    const double f = juce::jlimit(0.0, 1.0, (double)(y + span - 284) / (double)(span - 15));
    const int rowCount = (int)getRows().size();
    scroll = roundHalfToEven(juce::jmax(0, rowCount - visibleRows) * f);
    rebuildRows();
}

// ---- Mouse -----------------------------------------------------------------------------------------

void PresetLibrary::mouseMove(const juce::MouseEvent& e)
{
    const auto now = regionAt(e.x, e.y);
    // Moves within one region leave the picture unchanged, so only a change of region or index
    // repaints.
    if (now != hover)
    {
        hover = now;
        repaint();
    }
}

void PresetLibrary::mouseEnter(const juce::MouseEvent& e)
{
    // A pointer that jumps in arrives without a move of its own.
    mouseMove(e);
}

void PresetLibrary::mouseExit(const juce::MouseEvent&)
{
    hover = {};
    repaint();
}

void PresetLibrary::mouseDown(const juce::MouseEvent& e)
{
    act(regionAt(e.x, e.y), e.y);
}

void PresetLibrary::mouseDrag(const juce::MouseEvent& e)
{
    if (draggingScroll)
        scrollTo(e.y);
}

void PresetLibrary::mouseUp(const juce::MouseEvent&)
{
    draggingScroll = false;
}

void PresetLibrary::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A purely sideways swipe says nothing about the list.
    if (wheel.deltaY == 0.0f)
        return;
    // Each wheel event moves one row whatever its size; a negative delta moves down the list.
    scroll += wheel.deltaY < 0.0f ? 1 : -1;
    rebuildRows();
}

// ---- Store hooks -----------------------------------------------------------------------------------

void PresetLibrary::contentChanged()
{
    repaint();
}

void PresetLibrary::boxTextsChanged()
{
    // Comparing first leaves a box that already matches alone, so its caret is not disturbed while
    // the user types.
    if (searchBox.getText() != getSearchText())
        searchBox.setText(getSearchText(), false);
    if (nameBox.getText() != getNameText())
        nameBox.setText(getNameText(), false);
}

// ---- Painting --------------------------------------------------------------------------------------

juce::Colour PresetLibrary::controlColour(bool hovered, bool selected) const
{
    // Hovering wins over selection, so a selected control still reacts to the pointer.
    return hovered ? controlHovered : selected ? controlSelected : controlIdle;
}

void PresetLibrary::paint(juce::Graphics& g)
{
    fillBox(g, getLocalBounds().toFloat(), 5.0f, windowBackground);
    paintHeader(g);
    if (tagsShown)
        paintTagGrid(g);
    paintRows(g);
    paintScrollBar(g);
    paintFooter(g);
}

void PresetLibrary::paintHeader(juce::Graphics& g) const
{
    label(g, tr("TORVIK Presets"), {12, 1, 286, 29}, 19.0f, textColour, juce::Justification::centredLeft);

    // The drawn box is smaller than its hit area, which takes in everything from x 300 down to y
    // 28.
    fillBox(g, {304, 4, 24, 22}, 4.0f, hover.kind == Region::closeBox ? controlHovered : controlIdle);
    strokeLine(g, {312, 11}, {320, 19}, 1.4f, textColour);
    strokeLine(g, {312, 19}, {320, 11}, 1.4f, textColour);

    label(g, tr("Search presets"), {12, 29, 129, 22}, 14.0f, textColour, juce::Justification::centredLeft);

    fillBox(g, {142, 30, 75, 20}, 4.0f, controlColour(hover.kind == Region::tagsButton, tagsShown));
    label(g, spanish ? "Etiquetas" : "Tags", {142, 30, 75, 20}, 14.0f, textColour,
          juce::Justification::centred);

    fillBox(g, {221, 30, 108, 20}, 4.0f,
            controlColour(hover.kind == Region::favouritesButton, favouritesOnly));
    // The leading spaces belong to the text being looked up and shift the centred word to the
    // right, clear of the star.
    label(g, tr("    Favorites"), {221, 30, 108, 20}, 14.0f, textColour, juce::Justification::centred);
    drawStar(g, 236.0f, 40.0f, favouritesOnly);
}

void PresetLibrary::paintTagGrid(juce::Graphics& g) const
{
    for (int n = 0; n < numTags; ++n)
    {
        // Must mirror the cell arithmetic in regionAt: tag 5 is column 1, row 1, so its box starts
        // at (91, 103).
        const Area box{11.0f + (float)(n % 4) * 80.0f, (float)(gridTop + (n / 4) * rowPitch), 77.0f, 19.0f};
        const bool hovered = hover.kind == Region::tagButton && hover.index == n;
        fillBox(g, box, 4.0f, controlColour(hovered, n == tagIndex));
        label(g, localise(tagName(n), spanish), box, 14.0f, textColour, juce::Justification::centred);
    }
}

void PresetLibrary::paintRows(juce::Graphics& g) const
{
    const auto& list = getRows();
    if (list.empty())
    {
        label(g, tr("No results"), {10, 166, 310, 50}, 15.0f, dimText, juce::Justification::centred,
              juce::Font::bold);
        return;
    }

    for (int slot = 0; slot < visibleRows; ++slot)
    {
        const int index = scroll + slot;
        if (index < 0 || index >= (int)list.size())
            break;
        const auto& row = list[(size_t)index];
        const float y = (float)(rowTop() + slot * rowPitch);

        const bool applyHovered = hover.kind == Region::applyArea && hover.index == slot;
        // Without the emptiness test, a row with an empty uid would be drawn as selected whenever
        // nothing is current.
        fillBox(g, {11, y, 278, 19}, 4.0f,
                controlColour(applyHovered, currentUid.isNotEmpty() && row.uid == currentUid));

        // With tags shown the title stops at x 218, where the tag column begins; otherwise it runs
        // on to 280, the end of that column.
        label(g, row.title, {19, y, tagsShown ? 199.0f : 261.0f, 19}, 14.0f, textColour,
              juce::Justification::centredLeft);
        if (tagsShown)
            label(g, localise(row.tag, spanish), {218, y, 62, 19}, 13.0f, dimText,
                  juce::Justification::centredRight);

        if (hover.kind == Region::starArea && hover.index == slot)
            fillBox(g, {291, y, 27, 19}, 4.0f, controlHovered);
        drawStar(g, 304.0f, y + 9.5f, isStarred(row.uid));
    }
}

void PresetLibrary::paintScrollBar(juce::Graphics& g) const
{
    const int rowCount = (int)getRows().size();
    // Besides hiding a bar with nothing to scroll, this keeps the divisor for thumbY above zero.
    if (rowCount <= visibleRows)
        return;

    const float top = (float)rowTop();
    const float trackHeight = (float)(visibleRows * rowPitch - 1);
    // The thumb takes the visible share of the track, but at least 13 pixels. Six of 20 rows on a
    // track of 125 give 37.5; at the last scroll position, 14, thumbY is 151 + 87.5 = 238.5 and
    // the thumb ends exactly with the track at 276.
    const float thumbHeight = juce::jmax(13.0f, (float)visibleRows * trackHeight / (float)rowCount);
    const float thumbY = top + (float)scroll * (trackHeight - thumbHeight) / (float)(rowCount - visibleRows);

    fillBox(g, {322, top, 6, trackHeight}, 3.0f, scrollTrack);
    fillBox(g, {322, thumbY, 6, thumbHeight}, 3.0f, dimText);
}

void PresetLibrary::paintFooter(juce::Graphics& g) const
{
    label(g, tr("Preset name"), {11, 277, 134, 20}, 14.0f, textColour, juce::Justification::centredLeft);

    // A pending message takes the place of the count, which covers the rows left after filtering,
    // not the whole library.
    const auto status = statusText.isNotEmpty()
                            ? statusText
                            : juce::String((int)getRows().size()) + (spanish ? " ajustes" : " presets");
    label(g, status, {142, 277, 186, 20}, 13.0f, dimText, juce::Justification::centredRight);

    // Without a current entry, Rename and Delete are drawn dim and ignore hovering. This is
    // appearance only: act still passes their clicks to editEntry.
    const bool entry = hasCurrentEntry();
    auto hovered = [this](int button) { return hover.kind == Region::editButton && hover.index == button; };
    const auto labelColour = entry ? textColour : disabledLabel;

    fillBox(g, {11, 326, 103, 23}, 4.0f, hovered(0) ? controlHovered : controlIdle);
    label(g, tr("Save New"), {11, 326, 103, 23}, 14.0f, textColour, juce::Justification::centred);

    fillBox(g, {117, 326, 103, 23}, 4.0f, hovered(1) && entry ? controlHovered : controlIdle);
    label(g, tr("Rename"), {117, 326, 103, 23}, 14.0f, labelColour, juce::Justification::centred);

    fillBox(g, {223, 326, 105, 23}, 4.0f, controlColour(hovered(2) && entry, deleteArmed));
    label(g, tr(deleteArmed ? "Confirm?" : "Delete"), {223, 326, 105, 23}, 14.0f, labelColour,
          juce::Justification::centred);
}

} // namespace trv
