#pragma once

// The VST3 interfaces that the host talks to the plug-in through, from the SDK inside JUCE.

#if defined (__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
 #pragma GCC diagnostic ignored "-Wunused-parameter"
#endif

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>
#include <public.sdk/source/common/memorystream.h>

#if defined (__GNUC__)
 #pragma GCC diagnostic pop
#endif

#include <string>

namespace Vst = Steinberg::Vst;

// UTF-16 text of the SDK's fixed-size string fields, up to the terminator.
inline std::u16string toU16 (const Steinberg::char16* text)
{
    std::u16string result;

    for (; *text != 0; ++text)
        result += (char16_t) *text;

    return result;
}

// The same for texts that are known to be ASCII, so that tests can compare with plain literals.
inline std::string toAscii (const Steinberg::char16* text)
{
    std::string result;

    for (; *text != 0; ++text)
        result += *text < 128 ? (char) *text : '?';

    return result;
}
