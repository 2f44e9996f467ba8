#pragma once

#include "Vst3Sdk.h"

#include <windows.h>

#include <string>

// The plug-in's DLL as a Windows host loads it: LoadLibraryW, InitDll, GetPluginFactory; and on
// the way out the factory's release, ExitDll and FreeLibrary.
class PluginModule
{
public:
    explicit PluginModule (const std::wstring& path);
    ~PluginModule();

    bool isLoaded() const { return factory != nullptr; }
    const std::string& getError() const { return error; }

    HMODULE getHandle() const { return module; }
    Steinberg::IPluginFactory* getFactory() const { return factory; }

    // The path that the DLL lives at, as the host found it.
    const std::wstring& getPath() const { return path; }

    // Where a Windows host looks for this plug-in: the bundle in the common VST3 folder.
    static std::wstring getInstalledPath();

private:
    std::wstring path;
    HMODULE module = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    bool initialised = false;
    std::string error;

    PluginModule (const PluginModule&) = delete;
    PluginModule& operator= (const PluginModule&) = delete;
};
