#include "Vst3Sdk.h"

// The editor-view interface ids that the SDK's own sources define only in its view helpers.
namespace Steinberg
{
    DEF_CLASS_IID (IPlugFrame)
}
