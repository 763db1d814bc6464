#include "StateDocument.h"

#include "../engine/Processor.h"

namespace trv
{

// Interim: parameters only; the settings, the second bank and migration land with the state work.
void writeStateBlock(Processor& processor, juce::MemoryBlock& dest)
{
    auto state = processor.getTree().copyState();
    state.setProperty("revision", 7, nullptr);
    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, dest);
}

void readStateBlock(Processor& processor, const void* data, int sizeInBytes)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName("QuillonState"))
        return;
    auto tree = juce::ValueTree::fromXml(*xml);
    if (tree.isValid())
        processor.getTree().replaceState(tree);
}

} // namespace trv
