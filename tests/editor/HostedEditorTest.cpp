#include "XServer.h"

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trv
{
namespace
{

void pumpMessages(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// The editor as a host gets it from the built TORVIK.vst3, inside a host window.
struct HostedEditor : ::testing::Test
{
    void SetUp() override
    {
        if (!test::XServer::available() || juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "no X display for the hosted editor: " << test::XServer::why();
        juce::String error;
        plugin = HostedPlugin::load(juce::File(TRV_VST3_PATH), error);
        ASSERT_NE(plugin, nullptr) << error;
    }

    void TearDown() override
    {
        closeEditor();
        plugin.reset();
        pumpMessages(10);
    }

    juce::AudioProcessorEditor& openEditor()
    {
        editor.reset(plugin->instance().createEditorIfNeeded());
        window = std::make_unique<juce::DocumentWindow>("TORVIK", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar(true);
        window->setContentNonOwned(editor.get(), true);
        window->setVisible(true);
        pumpMessages(100);
        return *editor;
    }

    void closeEditor()
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        editor.reset();
    }

    std::unique_ptr<HostedPlugin> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};

TEST_F(HostedEditor, OpensAt840WithTheHelpStripAndReopensAtTheStoredWidth)
{
    auto& first = openEditor();
    EXPECT_TRUE(plugin->instance().hasEditor());
    EXPECT_EQ(first.getWidth(), 840);
    EXPECT_EQ(first.getHeight(), 315);

    // The host resizes the window; the plug-in keeps the width for the next editor it opens.
    first.setSize(1050, 394);
    pumpMessages(100);
    closeEditor();

    // The framework's aspect constraint may move the host's request by a unit or two.
    auto& second = openEditor();
    EXPECT_NEAR(second.getWidth(), 1050, 2);
    EXPECT_EQ(second.getHeight(), (int)std::nearbyint(second.getWidth() * 281.0 / 750.0));
}

} // namespace
} // namespace trv
