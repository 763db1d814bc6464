#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace trv
{

class Processor;

// The host state block: an XML document with root "QuillonState" (revision 7), wrapped by the
// framework's state-block functions. Reading migrates documents of revisions 1 to 6; a block that
// does not unwrap to such a document leaves the processor untouched.
void writeStateBlock(Processor& processor, juce::MemoryBlock& dest);
void readStateBlock(Processor& processor, const void* data, int sizeInBytes);

// The document inside a complete state block, or nothing when the block cannot be read.
std::unique_ptr<juce::XmlElement> readStateDocument(const void* data, int sizeInBytes);

constexpr int stateRevision = 7;

} // namespace trv
