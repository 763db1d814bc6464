#pragma once

#include "HostedPlugin.h"

#include <gtest/gtest.h>

// Loads the freshly built TORVIK.vst3 through JUCE's VST3 hosting.
inline std::unique_ptr<trv::HostedPlugin> loadBuiltPlugin(double sampleRate = 48000.0, int blockSize = 512)
{
    juce::String error;
    auto plugin = trv::HostedPlugin::load(juce::File(TRV_VST3_PATH), error, sampleRate, blockSize);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

// Pumps the message loop until the condition holds or about two seconds have passed.
template <typename Condition>
bool waitFor(Condition condition)
{
    for (int i = 0; i < 200 && !condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return condition();
}
