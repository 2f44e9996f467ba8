#pragma once

#include "Vst3Sdk.h"

#include <atomic>

// Reference counting and interface lookup for an object of the host that implements one VST3
// interface. Created with new and handed out through Steinberg::IPtr; deletes itself on the
// last release.
template <typename Interface>
class HostObject : public Interface
{
public:
    HostObject() = default;
    virtual ~HostObject() = default;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid)
            || Steinberg::FUnknownPrivate::iidEqual (iid, Interface::iid))
        {
            addRef();
            *object = static_cast<Interface*> (this);
            return Steinberg::kResultOk;
        }

        *object = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return ++referenceCount; }

    Steinberg::uint32 PLUGIN_API release() override
    {
        const auto remaining = --referenceCount;

        if (remaining == 0)
            delete this;

        return remaining;
    }

private:
    std::atomic<Steinberg::uint32> referenceCount { 1 };

    HostObject (const HostObject&) = delete;
    HostObject& operator= (const HostObject&) = delete;
};
