/*
 * Loads the plug-in DLL and calls its entry points in the order a Windows host does. The first
 * failure is kept as text in error, and loading stops there. InitDll runs only once all three
 * exports are found. A successful InitDll sets initialised, which makes the destructor call
 * ExitDll after releasing the factory; the library is unloaded last.
 */
#include "PluginModule.h"

#include <shlobj.h>

namespace
{
    using InitDllFunction = bool (PLUGIN_API*)();
    using ExitDllFunction = bool (PLUGIN_API*)();
    using GetFactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*)();

    template <typename Function>
    Function getEntry (HMODULE module, const char* name)
    {
        // The cast through void* turns the FARPROC into the wanted function pointer type, and a
        // missing export gives null.
        return reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress (module, name)));
    }
}

PluginModule::PluginModule (const std::wstring& dllPath) : path (dllPath)
{
    module = LoadLibraryW (path.c_str());

    if (module == nullptr)
    {
        error = "LoadLibraryW failed with error " + std::to_string (GetLastError());
        return;
    }

    auto initDll = getEntry<InitDllFunction> (module, "InitDll");
    auto getFactory = getEntry<GetFactoryFunction> (module, "GetPluginFactory");

    if (initDll == nullptr || getEntry<ExitDllFunction> (module, "ExitDll") == nullptr || getFactory == nullptr)
    {
        error = "the DLL lacks InitDll, ExitDll or GetPluginFactory";
        return;
    }

    if (! initDll())
    {
        error = "InitDll reported failure";
        return;
    }

    initialised = true;
    factory = getFactory();

    if (factory == nullptr)
        error = "GetPluginFactory returned no factory";
}

PluginModule::~PluginModule()
{
    if (factory != nullptr)
        factory->release();

    if (initialised)
        if (auto exitDll = getEntry<ExitDllFunction> (module, "ExitDll"))
            exitDll();

    if (module != nullptr)
        FreeLibrary (module);
}

std::wstring PluginModule::getInstalledPath()
{
    wchar_t* common = nullptr;
    std::wstring result;

    // On failure the result stays empty; the buffer is freed on both paths.
    if (SHGetKnownFolderPath (FOLDERID_ProgramFilesCommon, 0, nullptr, &common) == S_OK)
        result = std::wstring (common) + L"\\VST3\\Quorrel.vst3\\Contents\\x86_64-win\\Quorrel.vst3";

    CoTaskMemFree (common);
    return result;
}
