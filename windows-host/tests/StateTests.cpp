/*
 * Saves the state of a new or prepared plug-in instance, takes the saved bytes apart with
 * readSettings, and checks the framing, the order and values of the settings attributes, and that
 * another instance can restore them. readSettings uses non-fatal expectations and returns whatever
 * attributes it could read, so a broken frame shows up as failures and "(missing)" values, not as
 * a crash.
 */
#include "ParameterChanges.h"
#include "HostTestSupport.h"

#include <cstring>
#include <ctime>

// The state that a Windows host saves with its project and hands back on loading: the
// "settings" document with the Windows user, the host's path and the save time, followed by
// JUCE's private data.

namespace
{
    // Where the test set-up installs this host, and the last half of that path.
    const wchar_t* const installedHostPath = L"C:\\Program Files\\Quorrel Test Host\\Wine Host\\QuorrelWindowsHost.exe";
    // The installed path's tail after the Program Files folder, with forward slashes in place of
    // backslashes.
    const char* const expectedDaw = "Quorrel Test Host/Wine Host/QuorrelWindowsHost.exe";

    const char* const juceTrailer = "JUCEPrivateData";
    const char* const xmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings";

    // Keeps the attributes in document order, so tests can compare their order as well as their
    // values.
    struct SettingsDocument
    {
        std::string text;
        std::vector<std::pair<std::string, std::string>> attributes;

        // The first matching name wins, and an absent name gives "(missing)", which prints plainly
        // when a comparison fails.
        std::string get (const std::string& name) const
        {
            for (const auto& attribute : attributes)
                if (attribute.first == name)
                    return attribute.second;

            return "(missing)";
        }

        std::vector<std::string> getNames() const
        {
            std::vector<std::string> names;

            for (const auto& attribute : attributes)
                names.push_back (attribute.first);

            return names;
        }
    };

    // Reads the framed document from the front of the saved bytes and checks the framing.
    SettingsDocument readSettings (const std::vector<char>& state)
    {
        SettingsDocument document;

        // The smallest frame is nine bytes: four tag bytes, four length bytes and the zero after
        // the text.
        EXPECT_GT (state.size(), 9u);

        if (state.size() <= 9)
            return document;

        EXPECT_EQ (std::string (state.data(), 4), "VC2!");

        Steinberg::uint32 length = 0;
        // The length is copied raw in machine byte order, which is little-endian on Windows.
        std::memcpy (&length, state.data() + 4, 4);
        EXPECT_LE (9u + length, state.size());

        // Text of length n fills bytes 8 to 7+n, its zero is at 8+n, and JUCE's data starts at
        // 9+n, so for n = 100 the state needs at least 109 bytes.
        if (9u + length > state.size())
            return document;

        EXPECT_EQ (state[8 + length], 0) << "the text's closing zero byte";

        // JUCE's private data follows: eight zero bytes first, its identifier at the very end.
        const auto juceData = std::string (state.data() + 9 + length, state.size() - 9 - length);
        EXPECT_EQ (juceData.substr (0, 8), std::string (8, '\0'));
        EXPECT_GE (juceData.size(), std::strlen (juceTrailer));
        EXPECT_EQ (juceData.substr (juceData.size() - std::strlen (juceTrailer)), juceTrailer);

        document.text.assign (state.data() + 8, length);
        const auto& text = document.text;

        EXPECT_EQ (text.rfind (xmlHeader, 0), 0u) << text;
        EXPECT_EQ (text.size() >= 2 ? text.substr (text.size() - 2) : text, "/>") << text;

        // Each attribute starts with a space, as in ` daw="…"`: the name runs from after that
        // space to the equals sign, the value lies between the quotes, and reading resumes after
        // the closing quote.
        size_t position = std::strlen (xmlHeader);

        while (position < text.size() && text[position] == ' ')
        {
            const auto equals = text.find ("=\"", position);
            const auto closing = text.find ('"', equals + 2);

            if (equals == std::string::npos || closing == std::string::npos)
                break;

            document.attributes.emplace_back (text.substr (position + 1, equals - position - 1),
                                              text.substr (equals + 2, closing - equals - 2));
            position = closing + 1;
        }

        // The loop stops at the first character that is not a space, and that character must begin
        // the closing "/>".
        EXPECT_EQ (position + 2, text.size()) << "attributes end directly before />: " << text;
        return document;
    }

    // A Windows text as JUCE's XML writer puts it into an attribute value.
    std::string xmlEscaped (const std::wstring& text)
    {
        std::string result;

        for (auto c : text)
        {
            // Each UTF-16 unit is handled alone: the four markup characters become named entities,
            // printable ASCII other than ^ and ` is kept, and everything else becomes a decimal
            // reference, so é becomes "&#233;" and each half of a surrogate pair gets its own
            // reference.
            if (c == L'"')
                result += "&quot;";
            else if (c == L'&')
                result += "&amp;";
            else if (c == L'<')
                result += "&lt;";
            else if (c == L'>')
                result += "&gt;";
            else if (c >= 32 && c < 127 && c != L'^' && c != L'`')
                result += (char) c;
            else
                result += "&#" + std::to_string ((unsigned) c) + ";";
        }

        return result;
    }

    std::wstring windowsUserName()
    {
        // The buffer starts zeroed, so a name that is never written gives an empty text.
        wchar_t name[256] = {};
        DWORD size = 255;
        GetUserNameW (name, &size);
        return name;
    }

    std::time_t parseUtc (const std::string& text)
    {
        std::tm t {};

        // Reads the twenty-character form YYYY-MM-DDThh:mm:ssZ; any other text gives 0, which
        // fails the time checks below.
        if (std::sscanf (text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                         &t.tm_min, &t.tm_sec) != 6)
            return 0;

        // std::tm counts years from 1900 and months from zero, and _mkgmtime reads the fields as
        // UTC.
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        return _mkgmtime (&t);
    }
}

TEST_F (PluginWithInstance, NewInstanceSavesItsSettingsWithTheWindowsUserPathAndTime)
{
    wchar_t hostPath[MAX_PATH] = {};
    GetModuleFileNameW (nullptr, hostPath, MAX_PATH);
    // The expected daw value is derived from this install location, so the test stops when the
    // host runs from anywhere else.
    ASSERT_EQ (std::wstring (hostPath), installedHostPath) << "run the host from where the test set-up installs it";

    // The saved time, like std::time, has whole seconds, so it must fall between these two
    // readings.
    const auto before = std::time (nullptr);
    const auto settings = readSettings (instance->saveState());
    const auto after = std::time (nullptr);

    const std::vector<std::string> names { "bloksize", "xfade", "date_modified", "daw", "plugin",
                                           "pluginversion", "samplerate", "username" };
    ASSERT_EQ (settings.getNames(), names) << settings.text;

    // A new instance saves these values; the foreign-state test below expects them too.
    EXPECT_EQ (settings.get ("bloksize"), "0.7500");
    EXPECT_EQ (settings.get ("xfade"), "0.3100");
    EXPECT_EQ (settings.get ("daw"), expectedDaw);
    EXPECT_EQ (settings.get ("plugin"), "Quorrel");
    EXPECT_EQ (settings.get ("pluginversion"), "296");
    EXPECT_EQ (settings.get ("samplerate"), "44100") << "JUCE's VST3 client's rate until the host sets one up";
    EXPECT_EQ (settings.get ("username"), xmlEscaped (windowsUserName()));
    EXPECT_FALSE (windowsUserName().empty());

    const auto saved = settings.get ("date_modified");
    EXPECT_EQ (saved.size(), 20u) << saved;
    EXPECT_GE (parseUtc (saved), before) << saved;
    EXPECT_LE (parseUtc (saved), after) << saved;
}

TEST_F (PluginWithInstance, SavesTheSampleRateThatTheHostSetUp)
{
    ASSERT_TRUE (instance->prepare (44100.0, 512, 2));
    EXPECT_EQ (readSettings (instance->saveState()).get ("samplerate"), "44100");

    instance->release();
    ASSERT_TRUE (instance->prepare (96000.0, 256, 1));
    EXPECT_EQ (readSettings (instance->saveState()).get ("samplerate"), "96000");
}

TEST_F (PluginWithInstance, ValuesFromTheAudioThreadAreSavedAndRestoredInAnotherInstance)
{
    ASSERT_TRUE (instance->prepare (48000.0, 512, 2));

    // Both changes sit at sample offset 0 of one 64-frame silent stereo block, so this single
    // process call applies them.
    auto changes = Steinberg::owned (new ParameterChanges());
    changes->add (blockSizeId, 0, 0.25);
    changes->add (fadeOffsetId, 0, 0.123456);

    std::vector<std::vector<float>> input (2, std::vector<float> (64, 0.0f));
    auto output = input;
    ASSERT_EQ (instance->process (input, output, changes), Steinberg::kResultOk);

    const auto state = instance->saveState();
    const auto settings = readSettings (state);
    EXPECT_EQ (settings.get ("bloksize"), "0.2500");
    // Values are saved with four decimals, so 0.123456 becomes 0.1235, and the other instance
    // restores that rounded value.
    EXPECT_EQ (settings.get ("xfade"), "0.1235");

    PluginInstance other (*module);
    ASSERT_TRUE (other.isValid());
    ASSERT_TRUE (other.restoreState (state));
    pumpMessages (50);

    EXPECT_NEAR (other.getController()->getParamNormalized (blockSizeId), 0.25, 1.0e-7);
    EXPECT_NEAR (other.getController()->getParamNormalized (fadeOffsetId), 0.1235, 1.0e-7);

    const auto resaved = readSettings (other.saveState());
    EXPECT_EQ (resaved.get ("bloksize"), "0.2500");
    EXPECT_EQ (resaved.get ("xfade"), "0.1235");
}

TEST_F (PluginWithInstance, StateOfAnotherKindLeavesTheParametersAlone)
{
    const std::string foreign = "this is not a saved state of this plug-in";
    // The restore result is not checked; only the values saved afterwards are.
    instance->restoreState (std::vector<char> (foreign.begin(), foreign.end()));

    const auto settings = readSettings (instance->saveState());
    EXPECT_EQ (settings.get ("bloksize"), "0.7500");
    EXPECT_EQ (settings.get ("xfade"), "0.3100");
}

// The set-up runs this one also with Wine told to use other user names (non-ASCII ones, the
// longest that fits the 256-unit buffer, one too long for it), naming the expected text in
// QUORREL_EXPECTED_USERNAME; a name that does not fit is saved empty.
TEST_F (PluginWithInstance, SavesTheUserNameThatWindowsReports)
{
    const wchar_t* expected = _wgetenv (L"QUORREL_EXPECTED_USERNAME");
    // Without the variable, the test expects the name that Windows reports for the current user.
    const auto expectedName = expected != nullptr ? std::wstring (expected) : windowsUserName();

    EXPECT_EQ (readSettings (instance->saveState()).get ("username"), xmlEscaped (expectedName));
}
