#include "StateDocument.h"

#include "../engine/Processor.h"
#include "FactoryPresets.h"
#include "XmlText.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>

namespace trv
{

namespace
{
const juce::Identifier idAttribute{"id"};
const juce::Identifier valueAttribute{"value"};
const juce::Identifier paramType{"PARAM"};

constexpr int minWidth = 630;
constexpr int maxWidth = 3840;
constexpr int legacyWidth = 970;

juce::String altName(int index)
{
    return juce::String("alt_") + paramSpecs[(size_t)index].id;
}

juce::ValueTree entryFor(const juce::ValueTree& tree, const juce::String& id)
{
    return tree.getChildWithProperty(idAttribute, id);
}

// A stored number that is NaN, infinite or beyond float's range cannot be narrowed into a value.
bool isStorableNumber(double value)
{
    return std::isfinite(value) && std::abs(value) <= (double)FLT_MAX;
}

double numberOf(const juce::var& stored, double absent)
{
    return stored.isVoid() ? absent : (double)stored;
}

// Stored values that are not finite numbers would reach the parameters, the second bank or the
// engine as NaN or infinity; they read as the index's fallback value instead.
void replaceNonFiniteNumbers(juce::ValueTree& tree)
{
    for (auto child : tree)
    {
        const int index = indexOfId(child.getProperty(idAttribute).toString());
        const auto stored = child.getProperty(valueAttribute);
        if (index >= 0 && !stored.isVoid() && !isStorableNumber((double)stored))
            child.setProperty(valueAttribute, (double)paramSpecs[(size_t)index].fallback, nullptr);
    }
}

// Release times before revision 2 were free milliseconds plus a separate automatic-release switch.
float convertedRelease(double storedRelease, bool automatic)
{
    if (automatic)
        return 1600.0f;
    const auto release = (float)juce::jlimit(100.0, 1200.0, storedRelease);
    static constexpr float steps[]{100.0f, 200.0f, 400.0f, 600.0f, 800.0f, 1200.0f, 1600.0f};
    float best = steps[0];
    for (const float step : steps)
        if (std::abs(step - release) < std::abs(best - release)) // ties keep the lower step
            best = step;
    return best;
}

void migrateRelease(juce::ValueTree& tree)
{
    auto release = entryFor(tree, "release");
    if (release.isValid())
    {
        const bool automatic = numberOf(entryFor(tree, "autoRel").getProperty(valueAttribute), 0.0) > 0.5;
        const double stored = numberOf(release.getProperty(valueAttribute), 0.0);
        release.setProperty(valueAttribute, (double)convertedRelease(stored, automatic), nullptr);
    }

    const double altRelease = numberOf(tree.getProperty("alt_release"), 0.0);
    const bool altAutomatic = numberOf(tree.getProperty("alt_autoRel"), 0.0) > 0.5;
    tree.setProperty(
        "alt_release",
        (double)convertedRelease(isStorableNumber(altRelease) ? altRelease : 1600.0, altAutomatic), nullptr);
}

void appendEntryIfMissing(juce::ValueTree& tree, const char* id, double value)
{
    if (entryFor(tree, id).isValid())
        return;
    juce::ValueTree entry(paramType);
    entry.setProperty(idAttribute, id, nullptr);
    entry.setProperty(valueAttribute, value, nullptr);
    tree.appendChild(entry, nullptr);
}

int migratedWidth(const juce::ValueTree& tree, int revision)
{
    double stored = revision >= 4 ? (double)(int)tree.getProperty("width", legacyWidth) : (double)legacyWidth;
    if (revision < 7)
        stored = std::nearbyint(stored * 750.0 / 866.0); // the panel's old scale; halves go to even
    return (int)juce::jlimit((double)minWidth, (double)maxWidth, stored);
}

// Takes a hidden setting from its old PARAM entry when present (removing it), else from its attribute.
float takeHiddenSetting(juce::ValueTree& tree, const char* id, const char* attribute, float absent,
                        float minimum, float maximum)
{
    auto entry = entryFor(tree, id);
    const double stored = entry.isValid() ? numberOf(entry.getProperty(valueAttribute), absent)
                                          : numberOf(tree.getProperty(attribute), absent);
    if (entry.isValid())
        tree.removeChild(entry, nullptr);
    if (!isStorableNumber(stored))
        return absent;
    return juce::jlimit(minimum, maximum, (float)stored);
}

// Everything read from the document before any field of the processor changes.
struct LoadedSettings
{
    int width = 840;
    int oversampling = 2;
    bool spanish = false;
    bool showHelp = true;
    bool lightSkin = false;
    bool bank = false;
    int preset = 0;
    int otherPreset = 0;
    std::array<float, numValues> otherBank{};
    float lp = 20000.0f;
    float trim = 0.0f;
};

LoadedSettings migrate(juce::ValueTree& tree)
{
    const int revision = (int)tree.getProperty("revision", 1);
    LoadedSettings settings;

    replaceNonFiniteNumbers(tree);
    if (revision < 2)
        migrateRelease(tree);
    appendEntryIfMissing(tree, "lookahead", 0.0);
    settings.width = migratedWidth(tree, revision);
    settings.oversampling = juce::jlimit(0, 3, (int)tree.getProperty("oversampling", 2));
    settings.spanish = revision >= 5 && (bool)tree.getProperty("spanish", false);

    auto match = entryFor(tree, "match");
    if (match.isValid())
        tree.removeChild(match, nullptr);
    tree.removeProperty("alt_match", nullptr);

    for (const int i : {(int)idx::analog, (int)idx::outputTrim, (int)idx::fadeRate, (int)idx::fadeOut})
        appendEntryIfMissing(tree, paramSpecs[(size_t)i].id, paramSpecs[(size_t)i].fallback);

    settings.showHelp = tree.getProperty("showHelp", true);
    settings.lightSkin = tree.getProperty("lightSkin", false);
    settings.bank = tree.getProperty("bank", false);
    settings.preset = juce::jlimit(0, numFactoryPresets - 1, (int)tree.getProperty("preset", 0));
    settings.otherPreset = juce::jlimit(0, numFactoryPresets - 1, (int)tree.getProperty("otherPreset", 0));

    for (int i = 0; i < numValues; ++i)
    {
        const double fallback = paramSpecs[(size_t)i].fallback;
        const double stored = numberOf(tree.getProperty(altName(i)), fallback);
        settings.otherBank[(size_t)i] = (float)(isStorableNumber(stored) ? stored : fallback);
    }

    settings.lp = takeHiddenSetting(tree, "lp", "legacyKeyLP", 20000.0f, 500.0f, 20000.0f);
    settings.trim = takeHiddenSetting(tree, "trim", "legacyKeyDb", 0.0f, -24.0f, 24.0f);
    return settings;
}

// The XML reader keeps repeated attributes. The value tree would then read the first one and save
// the last, so a document would not load back as it was saved: the first one counts, as for readers.
void dropRepeatedAttributes(juce::XmlElement& element)
{
    std::set<juce::String> seen;
    juce::StringArray names, values;
    for (int a = 0; a < element.getNumAttributes(); ++a)
        if (seen.insert(element.getAttributeName(a)).second)
        {
            names.add(element.getAttributeName(a));
            values.add(element.getAttributeValue(a));
        }
    if (names.size() == element.getNumAttributes())
        return;
    element.removeAllAttributes();
    for (int a = 0; a < names.size(); ++a)
        element.setAttribute(names[a], values[a]);
}

// Of several entries for one id the framework would apply the last and migration would read the
// first; only the first is kept, so that every reader sees the same value.
void dropRepeatedEntries(juce::XmlElement& root)
{
    std::set<juce::String> seen;
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->hasAttribute("id") && !seen.insert(child->getStringAttribute("id")).second)
            root.removeChildElement(child, true);
        child = next;
    }
}

// A host parameter without an entry keeps its current value. The framework would append an empty
// entry, and an entry without a value means the parameter's default, so the current value is
// written into the tree before it takes over.
void addEntriesForCurrentValues(juce::ValueTree& tree, const Processor& processor)
{
    for (int i = 0; i < numValues; ++i)
        if (isHostParam(i))
            appendEntryIfMissing(tree, paramSpecs[(size_t)i].id, (double)processor.liveValue(i));
}

// The framework's reader accepts a document that stops inside the root element's attribute list,
// so a half-written block is caught here: it must hold all the text its header announces, and that
// text must close the root element. The text must also be safe for the framework's reader.
bool isCompleteBlock(const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;
    if (data == nullptr || sizeInBytes < headerBytes)
        return false;
    const auto announced = (juce::int64)juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4));
    if (announced <= 0 || announced > (juce::int64)sizeInBytes - headerBytes)
        return false;
    const auto* bytes = static_cast<const char*>(data) + headerBytes;
    // Our writer never puts a zero byte inside the text; the framework's reader would read past one.
    if (std::memchr(bytes, 0, (size_t)announced) != nullptr || !isValidUtf8(bytes, (size_t)announced))
        return false;
    const auto text = juce::String::fromUTF8(bytes, (int)announced).trimEnd();
    return isSafeForXmlReader(text) && (text.endsWith("/>") || text.endsWith("</QuillonState>"));
}
} // namespace

std::unique_ptr<juce::XmlElement> readStateDocument(const void* data, int sizeInBytes)
{
    if (!isCompleteBlock(data, sizeInBytes))
        return nullptr;
    auto xml = juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName("QuillonState"))
        return nullptr;
    return xml;
}

namespace
{
// The framework moves a parameter only when the loaded value differs from the plain value it last
// saw, and a switch left by the host at an in-between position such as 0.35 has the plain value 0: a
// document holding 0 would leave the host reading 0.35. After a load every host parameter is put at
// exactly the normalised form of its entry.
void settleHostParameters(Processor& processor)
{
    const auto& state = processor.getTree().state;
    for (int i = 0; i < numValues; ++i)
    {
        auto* parameter = processor.hostParameter(i);
        if (parameter == nullptr)
            continue;
        const auto entry = state.getChildWithProperty("id", paramSpecs[(size_t)i].id);
        const auto* value = entry.getPropertyPointer("value");
        const float normalised =
            value != nullptr ? parameter->convertTo0to1((float)(double)*value) : parameter->getDefaultValue();
        if (parameter->getValue() != normalised)
            parameter->setValueNotifyingHost(normalised);
    }
}

void store(Processor& processor, const LoadedSettings& settings)
{
    processor.width.exchange(settings.width);
    processor.oversampling.exchange(settings.oversampling);
    processor.spanish.exchange(settings.spanish);
    processor.showHelp.exchange(settings.showHelp);
    processor.lightSkin.exchange(settings.lightSkin);
    processor.bank.exchange(settings.bank);
    processor.preset.exchange(settings.preset);
    processor.otherPreset.exchange(settings.otherPreset);
    for (size_t i = 0; i < settings.otherBank.size(); ++i)
        processor.otherBank[i].exchange(settings.otherBank[i]);
    processor.lp.exchange(settings.lp);
    processor.keyGain.exchange(settings.trim);
}
} // namespace

void writeStateBlock(Processor& processor, juce::MemoryBlock& dest)
{
    auto state = processor.getTree().copyState();
    state.setProperty("revision", stateRevision, nullptr);
    state.setProperty("legacyKeyLP", (double)processor.lp.load(), nullptr);
    state.setProperty("legacyKeyDb", (double)processor.keyGain.load(), nullptr);
    state.setProperty("oversampling", processor.oversampling.load(), nullptr);
    state.setProperty("spanish", processor.spanish.load() ? 1 : 0, nullptr);
    state.setProperty("showHelp", processor.showHelp.load() ? 1 : 0, nullptr);
    state.setProperty("lightSkin", processor.lightSkin.load() ? 1 : 0, nullptr);
    state.setProperty("width", processor.width.load(), nullptr);
    state.setProperty("bank", processor.bank.load() ? 1 : 0, nullptr);
    state.setProperty("preset", processor.preset.load(), nullptr);
    state.setProperty("otherPreset", processor.otherPreset.load(), nullptr);
    for (int i = 0; i < numValues; ++i)
        state.setProperty(altName(i), (double)processor.otherBank[(size_t)i].load(), nullptr);

    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, dest);
}

void readStateBlock(Processor& processor, const void* data, int sizeInBytes)
{
    const auto xml = readStateDocument(data, sizeInBytes);
    if (xml == nullptr)
        return;
    dropRepeatedAttributes(*xml);
    for (auto* child : xml->getChildIterator())
        dropRepeatedAttributes(*child);
    dropRepeatedEntries(*xml);
    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return;

    const auto settings = migrate(tree);
    addEntriesForCurrentValues(tree, processor);
    store(processor, settings);
    processor.getTree().replaceState(tree);
    settleHostParameters(processor);
}

} // namespace trv
