// The full-screen shortcut on the host's title bar, for real: the built module's editor in a host
// window like a DAW's floating plug-in window, driven by Win32 mouse and keyboard input. Windows
// only. With TRV_SCREENSHOT_DIR set, the host window and the full-screen view are saved there as
// PNG screenshots.
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace trv
{
namespace
{

void pumpMessages(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = 5000)
{
    for (int waited = 0; waited < timeoutMs && !condition(); waited += 20)
        pumpMessages(20);
    return condition();
}

// The host side: a titled, resizable window with a caption and a maximise button, holding the
// plug-in's editor as a DAW does.
struct HostWindow : juce::DocumentWindow
{
    HostWindow()
        : juce::DocumentWindow("TORVIK", juce::Colours::darkgrey, juce::DocumentWindow::allButtons, true)
    {
        setUsingNativeTitleBar(true);
        setResizable(true, false);
        setTopLeftPosition(60, 60);
        setVisible(true);
    }
    void closeButtonPressed() override {}
};

HWND handleOf(juce::Component& window)
{
    return (HWND)window.getWindowHandle();
}

LONG_PTR windowProcedureOf(HWND window)
{
    return GetWindowLongPtrW(window, GWLP_WNDPROC);
}

// The screen point in the middle of the window's title bar, checked by the window's own hit test.
POINT titleBarPoint(HWND window)
{
    RECT frame{};
    GetWindowRect(window, &frame);
    POINT clientOrigin{0, 0};
    ClientToScreen(window, &clientOrigin);
    return {(frame.left + frame.right) / 2, (frame.top + clientOrigin.y) / 2};
}

void sendMouse(DWORD flags, POINT at)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = (LONG)std::lround(at.x * 65535.0 / (GetSystemMetrics(SM_CXSCREEN) - 1));
    input.mi.dy = (LONG)std::lround(at.y * 65535.0 / (GetSystemMetrics(SM_CYSCREEN) - 1));
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof(input));
}

// A real double-click of the left button: two presses within the double-click time, in one place.
void doubleClickAt(POINT at)
{
    sendMouse(MOUSEEVENTF_MOVE, at);
    pumpMessages(50);
    for (int click = 0; click < 2; ++click)
    {
        sendMouse(MOUSEEVENTF_LEFTDOWN, at);
        sendMouse(MOUSEEVENTF_LEFTUP, at);
        pumpMessages(30);
    }
    pumpMessages(100);
}

void pressKey(WORD key)
{
    INPUT inputs[2]{};
    inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = inputs[1].ki.wVk = key;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

// A visible top-level window of this thread, other than the host's, covering the whole screen: the
// editor's full-screen view.
HWND fullScreenView(HWND host)
{
    struct Search
    {
        HWND host;
        HWND found = nullptr;
    } search{host};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL
        {
            auto& s = *reinterpret_cast<Search*>(data);
            RECT bounds{};
            if (window != s.host && IsWindowVisible(window) && GetWindowRect(window, &bounds) &&
                bounds.right - bounds.left >= GetSystemMetrics(SM_CXSCREEN) &&
                bounds.bottom - bounds.top >= GetSystemMetrics(SM_CYSCREEN))
            {
                s.found = window;
                return FALSE;
            }
            return TRUE;
        },
        (LPARAM)&search);
    return search.found;
}

// What the screen shows of a window, read back from the screen itself.
juce::Image screenshotOf(HWND window)
{
    RECT bounds{};
    GetWindowRect(window, &bounds);
    const int w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    juce::Image image(juce::Image::RGB, w, h, true);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    auto* previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, bounds.left, bounds.top, SRCCOPY);
    SelectObject(memory, previous);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<juce::uint32> pixels((size_t)w * (size_t)h);
    GetDIBits(memory, bitmap, 0, (UINT)h, pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt(x, y, juce::Colour(0xff000000 | pixels[(size_t)(y * w + x)]));
    return image;
}

int distinctColours(const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert(image.getPixelAt(x, y).getARGB());
    return (int)colours.size();
}

void keepScreenshot(const juce::Image& image, const char* name)
{
    const char* folder = std::getenv("TRV_SCREENSHOT_DIR");
    if (folder == nullptr || *folder == 0)
        return;
    auto file = juce::File(folder).getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream(image, out);
}

struct TitleBarHook : ::testing::Test
{
    void SetUp() override
    {
        juce::String error;
        plugin = HostedPlugin::load(juce::File(TRV_VST3_PATH), error);
        ASSERT_NE(plugin, nullptr) << error;
        window = std::make_unique<HostWindow>();
        pumpMessages(100);
        host = handleOf(*window);
        ownProcedure = windowProcedureOf(host);
    }

    void TearDown() override
    {
        closeEditor();
        window.reset();
        plugin.reset();
        pumpMessages(50);
    }

    void openEditor()
    {
        editor.reset(plugin->instance().createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        window->setContentNonOwned(editor.get(), true);
        window->toFront(true);
    }

    void closeEditor()
    {
        if (window != nullptr)
            window->clearContentComponent();
        editor.reset();
        pumpMessages(100);
    }

    bool hostMaximised() const { return IsZoomed(host) || window->isFullScreen(); }

    std::unique_ptr<HostedPlugin> plugin;
    std::unique_ptr<HostWindow> window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    HWND host = nullptr;
    LONG_PTR ownProcedure = 0;
};

TEST_F(TitleBarHook, DoubleClickOnTheHostTitleBarTogglesFullScreenWhileTheEditorIsOpen)
{
    openEditor();
    // The editor looks for its host window every 500 ms and subclasses it once found.
    ASSERT_TRUE(waitFor([&] { return windowProcedureOf(host) != ownProcedure; }))
        << "the title-bar subclass was never installed";

    const auto shot = screenshotOf(host);
    keepScreenshot(shot, "windows-host-editor.png");
    // The panel is drawn: knobs, texts and meters give many colours, an empty window a handful.
    EXPECT_GT(distinctColours(shot), 200);

    const auto caption = titleBarPoint(host);
    ASSERT_EQ(SendMessageW(host, WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y)), HTCAPTION);
    doubleClickAt(caption);
    HWND view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = fullScreenView(host)) != nullptr; }))
        << "a title-bar double-click did not enter full screen";
    EXPECT_FALSE(hostMaximised()) << "the host window was maximised as well";
    pumpMessages(300);
    keepScreenshot(screenshotOf(view), "windows-full-screen.png");

    // Escape leaves full screen; the editor is back in the host window, still hooked.
    SetForegroundWindow(view);
    pumpMessages(50);
    pressKey(VK_ESCAPE);
    ASSERT_TRUE(waitFor([&] { return fullScreenView(host) == nullptr; }))
        << "Escape did not leave full screen";
    EXPECT_TRUE(editor->isShowing());
    EXPECT_NE(windowProcedureOf(host), ownProcedure);

    // A second double-click enters full screen again.
    window->toFront(true);
    pumpMessages(100);
    doubleClickAt(titleBarPoint(host));
    ASSERT_TRUE(waitFor([&] { return fullScreenView(host) != nullptr; }));
    SetForegroundWindow(fullScreenView(host));
    pumpMessages(50);
    pressKey(VK_ESCAPE);
    ASSERT_TRUE(waitFor([&] { return fullScreenView(host) == nullptr; }));
}

TEST_F(TitleBarHook, ClosingTheEditorRemovesTheSubclassAndTheHostMaximisesAgain)
{
    openEditor();
    ASSERT_TRUE(waitFor([&] { return windowProcedureOf(host) != ownProcedure; }));

    closeEditor();
    EXPECT_EQ(windowProcedureOf(host), ownProcedure) << "the subclass outlived the editor";

    // With the hook gone the host's own behaviour is back: a title-bar double-click maximises.
    window->toFront(true);
    pumpMessages(100);
    doubleClickAt(titleBarPoint(host));
    EXPECT_TRUE(waitFor([&] { return hostMaximised(); })) << "the host window did not maximise";
    EXPECT_EQ(fullScreenView(host), nullptr);
}

TEST_F(TitleBarHook, AHostWindowWithoutThePluginNameInItsTitleIsLeftAlone)
{
    window->setName("Some Other Plug-in");
    openEditor();
    pumpMessages(1500);
    EXPECT_EQ(windowProcedureOf(host), ownProcedure);
}

} // namespace
} // namespace trv
