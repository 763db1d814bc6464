#include "FuzzChecks.h"

#include "state/PresetElement.h"

#include <cstdint>

using namespace trv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    auto& processor = fuzz::sharedProcessor();

    // The bytes as a preset file would hand them over.
    const auto xml = parsePresetBytes(data, size);
    if (xml == nullptr)
        return 0;

    const bool keepRange = size > 0 && (data[size - 1] & 1) != 0;
    const fuzz::Fingerprint before(processor);
    if (!processor.applyPresetXml(*xml, keepRange))
        if (const int difference = fuzz::Fingerprint(processor).firstDifference(before); difference >= 0)
            fuzz::fail("rejected preset element changed the processor", difference);
    fuzz::checkSane(processor);

    // The element the processor writes is always one it accepts.
    if (!processor.applyPresetXml(*processor.createPresetXml(), true))
        fuzz::fail("own preset element rejected", -1);
    fuzz::checkSane(processor);
    return 0;
}
