#pragma once

#include "MessagePump.h"
#include "PluginInstance.h"
#include "PluginModule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The DLL under test: the installed bundle unless the command line names another.
const std::wstring& getPluginPath();

// The VST3 id that JUCE gives a parameter: the hash of its text id, top bit cleared.
inline Vst::ParamID juceParameterId (const char* textId)
{
    Steinberg::uint32 hash = 0;

    for (; *textId != 0; ++textId)
        hash = 31u * hash + (Steinberg::uint32) (unsigned char) *textId;

    return hash & 0x7fffffffu;
}

const Vst::ParamID blockSizeId = juceParameterId ("bloksize");
const Vst::ParamID fadeOffsetId = juceParameterId ("xfade");
const Vst::ParamID bypassId = 0x62797073; // 'byps'

inline std::string narrow (const std::wstring& text)
{
    std::string result;

    for (auto c : text)
        result += c < 128 ? (char) c : '?';

    return result;
}

// Loads the DLL as a host does at start-up; each test gets the plug-in fresh.
class LoadedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = std::make_unique<PluginModule> (getPluginPath());
        ASSERT_TRUE (module->isLoaded()) << narrow (getPluginPath()) << ": " << module->getError();
    }

    void TearDown() override
    {
        pumpMessages (0);
        module.reset();
    }

    std::unique_ptr<PluginModule> module;
};

// A loaded DLL with one instance of the plug-in built from it.
class PluginWithInstance : public LoadedPlugin
{
protected:
    void SetUp() override
    {
        LoadedPlugin::SetUp();

        if (HasFatalFailure())
            return;

        instance = std::make_unique<PluginInstance> (*module);
        ASSERT_TRUE (instance->isValid());
    }

    void TearDown() override
    {
        instance.reset();
        LoadedPlugin::TearDown();
    }

    std::unique_ptr<PluginInstance> instance;
};
