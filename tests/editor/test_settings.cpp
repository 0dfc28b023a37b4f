// The stored settings of the main window and the AI key's keychain.
#include "editor/app/mainform.h"
#include "editor/services/settings/apikeystore.h"
#include "editor/app/settingstable.h"
#include "editor/app/settingsstore.h"
#include "editor/services/translation.h"
#include "editorform.h"
#include "scriptedprompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace kv::editor;

namespace {

// An in-memory keychain; `available = false` answers like a system without one.
class TestKeychain : public SecretStore {
public:
    // While this is false, every method returns false and leaves `stored` untouched. The tests use
    // it to stand in for a system that has no keychain.
    bool available = true;
    // An empty optional means no key is saved. `read` then hands back an empty QString and still
    // reports success.
    std::optional<QString> stored;
    // Counts every call to `read`, failed ones included. Tests use it to check when the key store
    // asks the keychain and that it does not ask again.
    int reads = 0;
    bool read(QString& key) override {
        ++reads;
        if (!available) return false;
        key = stored.value_or(QString());
        return true;
    }
    // There is one slot, so a second write replaces the first key.
    bool write(const QString& key) override {
        if (!available) return false;
        stored = key;
        return true;
    }
    bool remove() override {
        if (!available) return false;
        stored.reset();
        return true;
    }
};

// Each test starts from an empty settings store, with this fixture's keychain installed as the
// secret store and a freshly reset ApiKeyStore singleton.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // Every ProgramSettings object reaches the same store, so clearing through a temporary
        // empties it for the whole test.
        ProgramSettings().clear();
        setSecretStore(&keychain);
        // The singleton keeps the key it has read. Resetting it makes the next `key()` go to the
        // keychain or the settings again, as a new session would.
        ApiKeyStore::instance().reset();
        // The translation file does not exist, so the built-in English wording stays, as the
        // prompt text compared later expects.
        loadTranslation("/nonexistent/transl.dt", "en");
    }
    void TearDown() override {
        // The window is destroyed while the test keychain is still installed. The secret store is
        // detached before `keychain`, a member, is destroyed with the fixture, so no pointer to it
        // outlives it.
        form.reset();
        setSecretStore(nullptr);
        ApiKeyStore::instance().reset();
        ProgramSettings().clear();
    }
    // Assigning to `form` builds the new window first and then destroys any earlier one.
    TQuintelMainForm& makeForm() {
        form = kv::test::makeEditorForm(dir);
        return *form;
    }
    // Closing the window writes the settings.
    void closeForm() {
        // `close()` runs the window's close handling, which writes the settings. `reset()` then
        // destroys the window without a second close.
        form->close();
        form.reset();
    }
    // Every value as the store holds it.
    static std::map<QString, QVariant> storeContents() {
        ProgramSettings s;
        std::map<QString, QVariant> r;
        // Copying into an ordered std::map lets two snapshots be compared name by name.
        for (const QString& k : s.allKeys()) r[k] = s.value(k);
        return r;
    }
    // Values written back as 1 or 0 whatever was read.
    static bool isOnOff(const SettingDef& d) { return d.kind == SettingKind::Boolean || qstrcmp(d.name, "StayOnTop") == 0; }
    // A value of the kind that differs from every default and from every other value.
    static QVariant distinctValue(SettingKind kind, int i) {
        // Examples: Integer at i = 3 gives 1003, and String at i = 3 gives "value 3". For Colour,
        // `*` binds tighter than `&`, so i = 0 gives 0x010203 and i = 1 gives 0x020406, with the
        // mask keeping the result within 24 bits for large i. Every FontStyle entry gets "101".
        switch (kind) {
        case SettingKind::Integer: return 1000 + i;
        case SettingKind::Boolean: return 0; // paired with a second pass using 1
        case SettingKind::String: return QStringLiteral("value %1").arg(i);
        case SettingKind::Colour: return 0x010203 * (i + 1) & 0xffffff;
        case SettingKind::FontStyle: return QStringLiteral("101");
        }
        // A kind not listed above gets an invalid QVariant.
        return {};
    }

    QTemporaryDir dir;
    TestKeychain keychain;
    kv::test::ScriptedPrompts prompts;
    std::unique_ptr<TQuintelMainForm> form;
};

// Two passes give every on/off value both 0 and 1. Each other value is the same in both passes.
TEST_F(Settings, EveryValueSurvivesARoundTrip) {
    const auto& table = settingsTable();
    for (int boolValue : {0, 1}) {
        ProgramSettings().clear();
        std::map<QString, QVariant> written;
        {
            ProgramSettings s;
            for (int i = 0; i < int(table.size()); ++i) {
                QVariant v = isOnOff(table[i]) ? QVariant(boolValue) : distinctValue(table[i].kind, i);
                s.setValue(QLatin1String(table[i].name), v);
                written[QLatin1String(table[i].name)] = v;
            }
        }
        makeForm();
        // Clearing after the form has loaded means anything present after the close was written by
        // the close.
        ProgramSettings().clear(); // what follows is written by the close alone
        closeForm();
        ProgramSettings s;
        // Both sides are compared as strings, because a value read back may come as text where an
        // int was written. This way 1003 and "1003" compare equal.
        for (const auto& [name, v] : written)
            EXPECT_EQ(s.value(name).toString(), v.toString()) << name.toStdString();
        ProgramSettings().clear();
    }
}

// Each stored name must land in its matching field, with conversions applied: numbers to bools,
// the colour's byte order, and style strings to flags.
TEST_F(Settings, ValuesReachTheirFields) {
    {
        ProgramSettings s;
        s.setValue("CurrentBrushTransparency", 40);
        s.setValue("CurrentEraser", 2);
        s.setValue("CurrentShapeFill", 1);
        s.setValue("CurrentLineCurve", 7);
        s.setValue("CurrentPolylineFilled", 5); // not 0 reads as true
        s.setValue("CurrentHorizon", 1);
        s.setValue("CurrentBrushColor", 0x0000ff); // red in the low byte
        s.setValue("CurrentText_HeaderFontStyle", "110");
        s.setValue("CurrentText_FormattedFontStyle", "001");
        s.setValue("zoomfilter", 15);
        s.setValue("CurrentShowRulers", 1);
        s.setValue("CurrentShowRulersUnits", 2);
        s.setValue("OpenFile_RecentFolder", "/photos");
    }
    TQuintelMainForm& f = makeForm();
    EXPECT_EQ(f.tools.fCurrentBrushOpacity, 40);
    EXPECT_EQ(f.tools.fCurrentEraserType, 2);
    EXPECT_TRUE(f.tools.fCurrentShapeFilledByColor);
    EXPECT_EQ(f.tools.fCurrentLineCurveSize, 7);
    EXPECT_TRUE(f.tools.fCurrentPolylineFilledByColor);
    EXPECT_EQ(f.tools.fCurrentHorizonType, 1);
    // The colour is stored with red in the low byte, so 0x0000ff reads as QColor(255, 0, 0). The
    // codec test checks the same order.
    EXPECT_EQ(f.tools.fCurrentBrushColor, QColor(255, 0, 0));
    // Styles decode by position: "110" sets the first two of the four flags, and "001" sets only
    // the third.
    const FontStyles bi{true, true, false, false};
    EXPECT_EQ(f.tools.fCurrentText_HeaderFontStyle, bi);
    const FontStyles u{false, false, true, false};
    EXPECT_EQ(f.tools.fCurrentText_FormattedFontStyle, u);
    EXPECT_EQ(f.fZoomFilter, 15);
    EXPECT_TRUE(f.fCurrentShowRulers);
    EXPECT_EQ(f.fCurrentShowRulersUnits, 2);
    EXPECT_EQ(f.fOpenFile_RecentFolder, "/photos");
}

// After a first run with nothing stored, closing writes every table entry, the window bounds and
// the listed defaults. It writes no API key, since none was set.
TEST_F(Settings, DefaultsWrittenAtTheFirstClose) {
    makeForm();
    closeForm();
    ProgramSettings s;
    const std::pair<const char*, QVariant> expected[] = {
        {"background_normal", 0x242220},        // RGB(32, 34, 36)
        {"background_fullscreen", 0},
        {"zoomfilter", 0},
        {"StayOnTop", 0},
        {"SaveFile_RecentExtension", ".jpg"},
        {"CurrentShowRulers", 0},
        {"CurrentBrushColor", 0xffffff},
        {"CurrentBrushGradient_Color2", 0x00ffff}, // RGB(255, 255, 0)
        {"CurrentBrushTexture_Name", "blue-abstract-1"},
        {"CurrentBrushShape_Name", "Circle"},
        {"CurrentBrushTransparency", 100},
        {"CurrentEraser_Smart_Tolerance", 25},
        {"CurrentRetouch_AutosharpenIntensity", 68},
        {"CurrentHealingMethod", 1},
        {"CurrentShape", 4},
        {"CurrentShapeFillColor2", 0x008000}, // RGB(0, 128, 0)
        {"CurrentText_HeaderFontFilledByColor", 1},
        {"CurrentText_HeaderFontStyle", "000"},
        {"CurrentText_HeaderFontGradient", 16},
        {"CurrentLineShapeSize", 20},
        {"CurrentHorizonAutoCrop", 1},
        {"CurrentHorizonFillColor", 0xffffff},
    };
    // Compared as strings for the same reason as in the round-trip test.
    for (const auto& [name, v] : expected) EXPECT_EQ(s.value(name).toString(), v.toString()) << name;
    // Every entry of the table is written, not only those listed above.
    for (const SettingDef& d : settingsTable()) EXPECT_TRUE(s.contains(d.name)) << d.name;
    for (const char* w : {"window_x", "window_y", "window_w", "window_h", "window_m"}) EXPECT_TRUE(s.contains(w)) << w;
    EXPECT_FALSE(s.contains("APIKey"));
}

// All values are stored except two. After a load and a close, only those two come back, at their
// defaults, and the rest keep the values that were read.
TEST_F(Settings, ADeletedValueRestoresOnlyItsDefault) {
    const auto& table = settingsTable();
    {
        ProgramSettings s;
        for (int i = 0; i < int(table.size()); ++i)
            s.setValue(QLatin1String(table[i].name), isOnOff(table[i]) ? QVariant(1) : distinctValue(table[i].kind, i));
        s.remove("CurrentRetouch_WaveAmplitude");
        s.remove("CurrentShapeBorderColor");
    }
    const auto before = storeContents();
    makeForm();
    // Cleared so that `after` holds only what the close writes.
    ProgramSettings().clear();
    closeForm();
    const auto after = storeContents();
    // CurrentLanguage is skipped because the close writes the interface language in use ("en"
    // here), not the string that was stored.
    for (const auto& [name, v] : before)
        if (name != "CurrentLanguage") {
            EXPECT_EQ(after.at(name).toString(), v.toString()) << name.toStdString();
        }
    // These are the defaults of the two removed names: 3, and 0x0000ff, which is red in the low
    // byte.
    EXPECT_EQ(after.at("CurrentRetouch_WaveAmplitude").toInt(), 3);
    EXPECT_EQ(after.at("CurrentShapeBorderColor").toInt(), 0x0000ff);
}

// A string where an integer belongs is ignored, and the pencil size keeps its default of 5. A
// well-typed neighbour in the same load still arrives.
TEST_F(Settings, AValueOfAnotherTypeKeepsTheDefault) {
    {
        ProgramSettings s;
        s.setValue("CurrentPencilSize", "large");
        s.setValue("CurrentBrushWidth", 33);
    }
    TQuintelMainForm& f = makeForm();
    EXPECT_EQ(f.tools.fCurrentPencilSize, 5);
    EXPECT_EQ(f.tools.fCurrentBrushWidth, 33);
}

// With an empty store the load reports false and `startMaximized` stays false.
TEST_F(Settings, MissingStoreLeavesDefaults) {
    EXPECT_TRUE(ProgramSettings().allKeys().isEmpty());
    TQuintelMainForm& f = makeForm();
    EXPECT_FALSE(SettingsStore::LoadSettingsFromRegistry(f));
    EXPECT_FALSE(f.startMaximized);
}

// The stored bounds are applied to the window, and window_m = 1 sets `startMaximized`.
TEST_F(Settings, WindowBoundsAndMaximized) {
    for (const auto& [name, v] : {std::pair{"window_x", 40}, {"window_y", 50}, {"window_w", 900}, {"window_h", 600}, {"window_m", 1}})
        ProgramSettings().setValue(name, v);
    TQuintelMainForm& f = makeForm();
    EXPECT_EQ(f.geometry(), QRect(40, 50, 900, 600));
    EXPECT_TRUE(f.startMaximized);
    // Events are processed so the geometry read next is the maximized one.
    f.showMaximized();
    QCoreApplication::processEvents();
    const QRect maximized = f.geometry();
    SettingsStore::SaveSettingsInRegistry(f);
    ProgramSettings s;
    // Compared with what the window reports rather than with 1, so the check holds whether or not
    // the platform granted the maximized state.
    EXPECT_EQ(s.value("window_m").toInt(), f.isMaximized() ? 1 : 0);
    EXPECT_EQ(s.value("window_w").toInt(), maximized.width()); // the bounds of the moment
    // After `sync`, the next window reads 0.
    s.setValue("window_m", 0);
    s.sync();
    // `reset()` rather than `closeForm()`, so the 0 just written is what the next window reads.
    form.reset();
    TQuintelMainForm& g = makeForm();
    EXPECT_FALSE(g.startMaximized);
}

// A key left in plain settings moves into the keychain as the window starts, and saving never
// writes it back.
TEST_F(Settings, PlainApiKeyMovesIntoTheKeychain) {
    ProgramSettings().setValue("APIKey", "sk-secret");
    ProgramSettings().setValue("zoomfilter", 3);
    makeForm();
    // Moved at start, not left in the clear until the key is first used.
    EXPECT_EQ(keychain.stored.value_or(""), "sk-secret");
    EXPECT_FALSE(ProgramSettings().contains("APIKey"));
    EXPECT_EQ(ApiKeyStore::instance().key(), "sk-secret");
    EXPECT_EQ(keychain.stored.value_or(""), "sk-secret");
    EXPECT_FALSE(ProgramSettings().contains("APIKey"));
    closeForm();
    EXPECT_TRUE(ProgramSettings().contains("zoomfilter"));
    EXPECT_FALSE(ProgramSettings().contains("APIKey")); // saving never writes it back
    EXPECT_TRUE(prompts.asked.empty());

    // After a reset, the next window must find the key in the keychain, because the settings no
    // longer hold it.
    ApiKeyStore::instance().reset();
    makeForm();
    EXPECT_EQ(ApiKeyStore::instance().key(), "sk-secret"); // read from the keychain
}

// With nothing in the settings, the key comes only from the keychain. It is read on first use and
// then served from the cache.
TEST_F(Settings, KeychainKeyIsReadEvenWithoutStoredSettings) {
    keychain.stored = QStringLiteral("sk-kept");
    makeForm();
    // Not at start: a keychain service may be slow to answer or ask to be unlocked.
    EXPECT_EQ(keychain.reads, 0);
    EXPECT_EQ(ApiKeyStore::instance().key(), "sk-kept");
    // The second call is served without a read, so `reads` stays at 1.
    EXPECT_EQ(ApiKeyStore::instance().key(), "sk-kept");
    EXPECT_EQ(keychain.reads, 1);
}

// A key set before the keychain was ever read replaces the stored one. A later read does not bring
// the old one back.
TEST_F(Settings, ANewKeyBeforeTheKeychainWasAskedReplacesTheStoredOne) {
    keychain.stored = QStringLiteral("sk-kept");
    makeForm();
    ApiKeyStore::instance().setKey(QStringLiteral("sk-new"));
    EXPECT_EQ(ApiKeyStore::instance().key(), "sk-new");
    EXPECT_EQ(keychain.stored.value_or(""), "sk-new");
}

// Answers the single notice the store gives when it finds no keychain.
TEST_F(Settings, WithoutKeychainTheKeyLastsTheSessionAndTheUserIsToldOnce) {
    keychain.available = false;
    ProgramSettings().setValue("APIKey", "sk-secret");
    prompts.answers = {1};
    makeForm();
    EXPECT_EQ(ApiKeyStore::instance().key(), "sk-secret");
    // With nowhere safe to put it, the only copy stays where it was.
    EXPECT_TRUE(ApiKeyStore::instance().inPlainSettings());
    EXPECT_EQ(ProgramSettings().value("APIKey").toString(), "sk-secret");
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].type, mtInformation);
    ApiKeyStore::instance().setKey("sk-other"); // no second notice
    EXPECT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(ApiKeyStore::instance().key(), "sk-other");
    EXPECT_TRUE(ApiKeyStore::instance().sessionOnly());
    closeForm();
    EXPECT_FALSE(ProgramSettings().contains("APIKey")); // the replaced key is not kept
}

// Two sessions behave alike: the key stays in plain settings and each session gives the notice
// once. A third session with a keychain then moves the key.
TEST_F(Settings, WithoutKeychainAPlainKeyStaysUntilAKeychainTakesIt) {
    keychain.available = false;
    ProgramSettings().setValue("APIKey", "sk-secret");
    ProgramSettings().setValue("zoomfilter", 3);
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        // Reset per session so the store starts as a new session would, including its
        // once-a-session notice.
        ApiKeyStore::instance().reset();
        prompts.asked.clear();
        prompts.answers = {1};
        makeForm();
        EXPECT_EQ(ApiKeyStore::instance().key(), "sk-secret");
        ApiKeyStore::instance().setKey("sk-secret"); // the key dialog confirmed unchanged
        closeForm();
        // Even after the close, the plain copy remains, because there was nowhere else to put it.
        EXPECT_EQ(ProgramSettings().value("APIKey").toString(), "sk-secret");
        ASSERT_EQ(prompts.asked.size(), 1u); // told once a session
        EXPECT_EQ(prompts.asked[0].text,
                  "No system keychain is available. The API key stays in the settings file, "
                  "unencrypted, until it can be moved to a keychain.");
    }

    // A keychain at last: the key moves there and leaves the settings.
    keychain.available = true;
    // Reset, and `asked` is cleared, so only this third session's prompts are counted.
    ApiKeyStore::instance().reset();
    prompts.asked.clear();
    makeForm();
    // Moved at start, not left in the clear until the key is first used.
    EXPECT_EQ(keychain.stored.value_or(""), "sk-secret");
    EXPECT_FALSE(ProgramSettings().contains("APIKey"));
    EXPECT_EQ(ApiKeyStore::instance().key(), "sk-secret");
    EXPECT_EQ(keychain.stored.value_or(""), "sk-secret");
    EXPECT_FALSE(ApiKeyStore::instance().inPlainSettings());
    closeForm();
    EXPECT_FALSE(ProgramSettings().contains("APIKey"));
    // No notice is given once a keychain is there.
    EXPECT_TRUE(prompts.asked.empty());
}

// Clearing the key while there is no keychain also deletes the plain copy, so the next session
// finds no key anywhere.
TEST_F(Settings, WithoutKeychainClearingTheKeyRemovesThePlainCopy) {
    keychain.available = false;
    ProgramSettings().setValue("APIKey", "sk-secret");
    prompts.answers = {1};
    makeForm();
    ApiKeyStore::instance().setKey("");
    EXPECT_TRUE(ApiKeyStore::instance().key().isEmpty());
    EXPECT_FALSE(ProgramSettings().contains("APIKey"));
    closeForm();
    ApiKeyStore::instance().reset();
    makeForm();
    EXPECT_TRUE(ApiKeyStore::instance().key().isEmpty());
}

TEST(SettingsCodec, FontStylesAndColourReferences) {
    // Shorter strings read missing positions as unset: "" clears all four flags, and "1" sets only
    // the first.
    const struct { const char* text; FontStyles styles; } cases[] = {
        {"000", {}}, {"110", {true, true, false, false}}, {"101", {true, false, true, false}},
        {"001", {false, false, true, false}}, {"1", {true, false, false, false}}, {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeFontStyles(c.text), c.styles) << c.text;
    EXPECT_EQ(encodeFontStyles({true, false, true, true}), "101"); // strike-out is not stored
    // Red goes to the low byte: (1, 2, 3) becomes 0x030201, and `fromColorRef` reverses it.
    EXPECT_EQ(toColorRef(QColor(1, 2, 3)), 0x030201u);
    EXPECT_EQ(fromColorRef(0x030201u), QColor(1, 2, 3));
}

} // namespace
