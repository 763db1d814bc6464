#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace trv
{

class Processor;

// The host state block: an XML document with root "QuillonState", wrapped by the framework.
void writeStateBlock(Processor& processor, juce::MemoryBlock& dest);
void readStateBlock(Processor& processor, const void* data, int sizeInBytes);

} // namespace trv
