/*
 * Feeds arbitrary bytes to the one processor that lives for the whole run, first as a raw state
 * block and then wrapped as document text. After each load the values must be in range, and
 * unreadable bytes must have changed nothing. The processor's own saved state must then load back
 * without a difference.
 */
#include "FuzzChecks.h"

#include "state/StateDocument.h"

#include <cstdint>
#include <cstring>

using namespace trv;

namespace
{
// The input as document text, framed the way the framework wraps a state block.
juce::MemoryBlock framedAsStateBlock(const uint8_t* data, size_t size)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(0x21324356);
    // The length counts the input bytes only, not the closing zero.
    out.writeInt((int)size);
    out.write(data, size);
    out.writeByte(0);
    return block;
}

void loadAndCheck(Processor& processor, const void* data, int size)
{
    // Earlier inputs leave their settings behind, so the comparison is with the state just before
    // this load, not with defaults.
    const fuzz::Fingerprint before(processor);
    processor.setStateInformation(data, size);
    fuzz::checkSane(processor);

    const int difference = fuzz::Fingerprint(processor).firstDifference(before);
    if (readStateDocument(data, size) == nullptr && difference >= 0)
        fuzz::fail("unreadable state block changed the processor", difference);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    auto& processor = fuzz::sharedProcessor();

    loadAndCheck(processor, data, (int)size);
    const auto framed = framedAsStateBlock(data, size);
    loadAndCheck(processor, framed.getData(), (int)framed.getSize());

    // Whatever was loaded saves and loads again.
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    const fuzz::Fingerprint loaded(processor);
    processor.setStateInformation(saved.getData(), (int)saved.getSize());
    const int difference = fuzz::Fingerprint(processor).firstDifference(loaded);
    // An index of 202, for instance, points at settings[2], the preset.
    if (difference >= 0)
        fuzz::fail("saved state did not load back unchanged", difference);
    return 0;
}
