#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// JUCE's message manager must exist before any processor, editor or hosted plug-in is created.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
