// The module's Windows version resource, read back through the Win32 version API as Explorer and
// hosts read it. Windows only.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

namespace
{
// Holds a copy of the module's version block. An empty data means that the block was absent or
// couldn't be read, and both lookups then report nothing instead of querying a null buffer.
struct VersionResource
{
    explicit VersionResource(const juce::File& module)
    {
        const auto path = module.getFullPathName();
        DWORD ignored = 0;
        // The API wants the size first, then a buffer of that size; a size of 0 means there is no
        // resource to read.
        const DWORD size = GetFileVersionInfoSizeW(path.toWideCharPointer(), &ignored);
        if (size == 0)
            return;
        data.resize(size);
        if (!GetFileVersionInfoW(path.toWideCharPointer(), 0, size, data.data()))
            data.clear();
    }

    juce::String text(const char* name) const
    {
        void* value = nullptr;
        UINT length = 0;
        // Looks in this one string table only, so a string stored under another language key comes
        // back empty.
        const auto key = juce::String("\\StringFileInfo\\040904b0\\") + name;
        if (data.empty() || !VerQueryValueW(data.data(), key.toWideCharPointer(), &value, &length) ||
            length == 0)
            return {};
        return juce::String((const wchar_t*)value);
    }

    // The result points into data, so it is valid only while this object lives and data is
    // unchanged.
    const VS_FIXEDFILEINFO* fixed() const
    {
        void* value = nullptr;
        UINT length = 0;
        if (data.empty() || !VerQueryValueW(data.data(), L"\\", &value, &length) ||
            length < sizeof(VS_FIXEDFILEINFO))
            return nullptr;
        return (const VS_FIXEDFILEINFO*)value;
    }

    std::vector<char> data;
};
} // namespace

TEST(VersionResource, TheModuleCarriesTheProductFamilyAndItsOwnVersion)
{
    const VersionResource resource{juce::File(TRV_VST3_PATH)};
    ASSERT_FALSE(resource.data.empty()) << "no version resource in " << TRV_VST3_PATH;

    EXPECT_EQ(resource.text("CompanyName"), "Tesselworks");
    EXPECT_EQ(resource.text("ProductName"), "VANTREL DYNAMICS");
    EXPECT_EQ(resource.text("FileDescription"), "VANTREL DYNAMICS");
    EXPECT_EQ(resource.text("FileVersion"), "3.0.0");
    EXPECT_EQ(resource.text("ProductVersion"), "3.0.0");
    EXPECT_EQ(resource.text("OriginalFilename"), "TORVIK.vst3");

    const auto* fixed = resource.fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00030000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00030000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_DLL);
}
