/*
 * Inspects the loaded DLL as a scanning host would: it walks the PE import table to see which DLLs
 * the plug-in pulls in, reads the factory info and both class descriptions through
 * IPluginFactory3, checks the controller class id that the component names, and loads and unloads
 * the module twice. Class ids are compared as the 32-digit hex text from FUID::toString, built
 * from four 32-bit parts of which only the second differs between the two classes.
 */
#include "HostTestSupport.h"

#include <cctype>
#include <cstring>

// What a Windows host finds in the DLL while it scans for plug-ins: the DLLs it needs, the
// factory and its classes.

namespace
{
    std::string classIdText (const Steinberg::TUID cid)
    {
        // 32 hex digits plus the terminator.
        char text[33] = {};
        Steinberg::FUID::fromTUID (cid).toString (text);
        return text;
    }

    std::string expectedClassId (Steinberg::uint32 second)
    {
        char text[33] = {};
        Steinberg::FUID (0xABCDEF01, second, 0x51616E75 /* Qanu */, 0x44657675 /* Devu */).toString (text);
        return text;
    }
}

TEST_F (LoadedPlugin, ImportsNoMinGWRuntimeDll)
{
    // A loaded module's handle is its base address, so the header fields below are offsets (RVAs)
    // from it.
    auto* base = reinterpret_cast<const unsigned char*> (module->getHandle());
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
    // e_lfanew is the offset of the NT headers from the start of the DOS header.
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE (directory.VirtualAddress, 0u);

    std::vector<std::string> imports;

    // The import descriptor array ends with an all-zero entry, whose Name of 0 stops the walk.
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*> (base + directory.VirtualAddress);
         entry->Name != 0; ++entry)
    {
        std::string name (reinterpret_cast<const char*> (base + entry->Name));

        // Lower-cased because Windows matches DLL names case-insensitively, so any capitalization
        // is caught.
        for (auto& c : name)
            c = (char) std::tolower ((unsigned char) c);

        imports.push_back (name);
    }

    EXPECT_FALSE (imports.empty());

    // rfind (prefix, 0) == 0 is a starts-with test, so versioned names such as libgcc_s_seh-1.dll
    // also fail.
    for (const auto& name : imports)
        EXPECT_TRUE (name.rfind ("libstdc++", 0) != 0 && name.rfind ("libgcc", 0) != 0
                     && name.rfind ("libwinpthread", 0) != 0)
            << name;
}

TEST_F (LoadedPlugin, FactoryInfoNamesTheMaker)
{
    Steinberg::PFactoryInfo info;
    ASSERT_EQ (module->getFactory()->getFactoryInfo (&info), Steinberg::kResultOk);

    EXPECT_STREQ (info.vendor, "Kelvane");
    EXPECT_STREQ (info.url, "https://www.example.com");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);
}

TEST_F (LoadedPlugin, OffersTheAudioComponentAndTheEditController)
{
    auto* factory = module->getFactory();
    ASSERT_EQ (factory->countClasses(), 2);

    // FUnknownPtr queries for IPluginFactory3 and stays empty when the factory offers only an
    // older interface.
    Steinberg::FUnknownPtr<Steinberg::IPluginFactory3> factory3 (factory);
    ASSERT_TRUE (factory3);

    struct Expected
    {
        const char* category;
        Steinberg::uint32 idPart;
    };

    const Expected expected[] = { { kVstAudioEffectClass, 0x9182FAEB }, { kVstComponentControllerClass, 0x1234ABCD } };

    // Index 0 must be the audio component and index 1 the controller, since expected is indexed
    // the same way.
    for (Steinberg::int32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (expected[i].category);

        Steinberg::PClassInfo2 info;
        ASSERT_EQ (factory3->getClassInfo2 (i, &info), Steinberg::kResultOk);

        EXPECT_EQ (classIdText (info.cid), expectedClassId (expected[i].idPart));
        EXPECT_EQ (info.cardinality, Steinberg::PClassInfo::kManyInstances);
        EXPECT_STREQ (info.category, expected[i].category);
        EXPECT_STREQ (info.name, "Quorrel");
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_STREQ (info.subCategories, "Fx");
        EXPECT_STREQ (info.vendor, "Kelvane");
        EXPECT_STREQ (info.version, "1.0.0");
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.2");

        Steinberg::PClassInfoW wide;
        // The wide variants are checked too, because the factory reports kUnicode and a host may
        // read those instead.
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &wide), Steinberg::kResultOk);
        EXPECT_EQ (toU16 (wide.name), u"Quorrel");
        EXPECT_EQ (toU16 (wide.vendor), u"Kelvane");
    }
}

TEST_F (PluginWithInstance, ComponentNamesItsController)
{
    Steinberg::TUID controllerId {};
    ASSERT_EQ (instance->getComponent()->getControllerClassId (controllerId), Steinberg::kResultOk);
    EXPECT_EQ (classIdText (controllerId), expectedClassId (0x1234ABCD));
}

TEST (PluginModule, LoadsUnloadsAndLoadsAgain)
{
    for (int round = 0; round < 2; ++round)
    {
        PluginModule module (getPluginPath());
        ASSERT_TRUE (module.isLoaded()) << module.getError();

        PluginInstance instance (module);
        EXPECT_TRUE (instance.isValid());
    }
}
