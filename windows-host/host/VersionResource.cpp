/*
 * Reads a file's version resource once into data and answers every query from that copy. fixed
 * points into it at the VS_FIXEDFILEINFO block when a block of full size exists. String values are
 * looked up under the first listed language and code-page pair.
 */
#include "VersionResource.h"

#include <cstdio>

VersionResource::VersionResource (const std::wstring& path)
{
    DWORD handle = 0;
    const auto size = GetFileVersionInfoSizeW (path.c_str(), &handle);

    if (size == 0)
        return;

    data.resize (size);

    if (! GetFileVersionInfoW (path.c_str(), 0, size, data.data()))
        return;

    void* block = nullptr;
    UINT length = 0;

    if (VerQueryValueW (data.data(), L"\\", &block, &length) && length >= sizeof (VS_FIXEDFILEINFO))
        fixed = static_cast<const VS_FIXEDFILEINFO*> (block);
}

std::vector<std::pair<WORD, WORD>> VersionResource::getTranslations() const
{
    std::vector<std::pair<WORD, WORD>> result;
    void* block = nullptr;
    UINT length = 0;

    if (! data.empty()
        && VerQueryValueW (const_cast<char*> (data.data()), L"\\VarFileInfo\\Translation", &block, &length))
    {
        auto* pairs = static_cast<const WORD*> (block);

        // Translation is an array of WORD pairs, and the loop takes whole pairs only; a length of
        // 8 bytes gives two pairs.
        for (UINT i = 0; i + 1 < length / sizeof (WORD); i += 2)
            result.emplace_back (pairs[i], pairs[i + 1]);
    }

    return result;
}

bool VersionResource::getString (const std::wstring& name, std::wstring& value) const
{
    const auto translations = getTranslations();

    if (translations.empty())
        return false;

    wchar_t key[64] = {};
    // Each WORD becomes four lowercase hex digits, so the pair 0x0409 and 0x04b0 gives the segment
    // 040904b0.
    std::swprintf (key, 64, L"\\StringFileInfo\\%04x%04x\\", translations.front().first, translations.front().second);

    void* block = nullptr;
    UINT length = 0;

    if (! VerQueryValueW (const_cast<char*> (data.data()), (key + name).c_str(), &block, &length))
        return false;

    // For string values the length counts the terminator, so one character is dropped.
    value.assign (static_cast<const wchar_t*> (block), length > 0 ? length - 1 : 0);
    return true;
}
