/*
 * Opens the built DLL's version resource and checks its fixed numeric block and its string table.
 */
#include "HostTestSupport.h"
#include "VersionResource.h"

// The DLL's version resource as Windows Explorer and the hosts read it with the version API.

TEST (VersionResource, NamesTheMakerProductAndVersion)
{
    const VersionResource resource (getPluginPath());
    ASSERT_TRUE (resource.isValid());

    const auto* fixed = resource.getFixedInfo();
    EXPECT_EQ (fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ (fixed->dwFileVersionMS, MAKELONG (0, 0)) << "0.0";
    // MAKELONG puts its first argument in the low word, so this reads as 1.296 after the 0.0
    // above.
    EXPECT_EQ (fixed->dwFileVersionLS, MAKELONG (296, 1)) << "1.296";
    // The numeric product version stays zero even though the ProductVersion string is 1.296.
    EXPECT_EQ (fixed->dwProductVersionMS, 0u);
    EXPECT_EQ (fixed->dwProductVersionLS, 0u);
    EXPECT_EQ (fixed->dwFileType, (DWORD) VFT_DLL);

    struct Expected
    {
        const wchar_t* name;
        const wchar_t* value;
    };

    const Expected strings[] = { { L"CompanyName", L"Kelvane" },   { L"ProductName", L"Quorrel" },
                                 { L"FileDescription", L"Quorrel" }, { L"FileVersion", L"1.296" },
                                 { L"ProductVersion", L"1.296" } };

    for (const auto& expected : strings)
    {
        std::wstring value;
        EXPECT_TRUE (resource.getString (expected.name, value)) << narrow (expected.name);
        EXPECT_EQ (value, expected.value) << narrow (expected.name);
    }
}
