#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A file's version resource read back with the Windows version API.
class VersionResource
{
public:
    explicit VersionResource (const std::wstring& path);

    bool isValid() const { return fixed != nullptr; }

    // The fixed part: file and product version numbers, flags, OS and type.
    const VS_FIXEDFILEINFO* getFixedInfo() const { return fixed; }

    // The language and code page pairs that the string tables are listed under.
    std::vector<std::pair<WORD, WORD>> getTranslations() const;

    // A string value (CompanyName, ProductVersion, ...) from the first listed string table;
    // nothing when it is missing.
    bool getString (const std::wstring& name, std::wstring& value) const;

private:
    std::vector<char> data;
    const VS_FIXEDFILEINFO* fixed = nullptr;
};
