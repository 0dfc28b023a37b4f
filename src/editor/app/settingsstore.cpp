/*
 * Reads and writes the main window's settings. The bounds and maximized flag are handled here by
 * hand, then each settingsTable entry is read or written in table order through its decodeSetting,
 * set and get.
 */
#include "editor/app/settingsstore.h"

#include "editor/app/mainform.h"
#include "editor/services/settings/apikeystore.h"
#include "editor/app/settingstable.h"

#include <QCoreApplication>

namespace kv::editor {

bool SettingsStore::LoadSettingsFromRegistry(TQuintelMainForm& f) {
    ProgramSettings s;
    // The key lives in the keychain, which may hold it even when the settings are gone.
    ApiKeyStore::instance().load(s);
    // The key is loaded before this test, so it is read even from an empty store. In that case the
    // form stays untouched and false is returned.
    if (s.allKeys().isEmpty()) return false;
    auto readInt = [&](const char* key, auto apply) {
        QVariant v;
        if (s.contains(QLatin1String(key)) && decodeSetting(SettingKind::Integer, s.value(QLatin1String(key)), v))
            apply(v.toInt());
    };
    QRect g = f.geometry();
    readInt("window_x", [&](int v) { g.moveLeft(v); });
    readInt("window_y", [&](int v) { g.moveTop(v); });
    // Sizes below 200 by 150 are raised, so a stored width of 120 becomes 200.
    readInt("window_w", [&](int v) { g.setWidth(qMax(200, v)); });
    readInt("window_h", [&](int v) { g.setHeight(qMax(150, v)); });
    f.setGeometry(g);
    readInt("window_m", [&](int v) { f.startMaximized = v == 1; });
    for (const SettingDef& d : settingsTable()) {
        const QString name = QLatin1String(d.name);
        QVariant v;
        if (s.contains(name) && decodeSetting(d.kind, s.value(name), v)) d.set(f, v);
    }
    return true;
}

void SettingsStore::SaveSettingsInRegistry(TQuintelMainForm& f) {
    ProgramSettings s;
    // In full screen, the bounds saved are the ones from before full screen, kept in prevrect.
    const QRect g = f.isFullScreenMode() ? f.prevrect : f.geometry();
    s.setValue(QStringLiteral("window_x"), g.x());
    s.setValue(QStringLiteral("window_y"), g.y());
    s.setValue(QStringLiteral("window_w"), g.width());
    s.setValue(QStringLiteral("window_h"), g.height());
    s.setValue(QStringLiteral("window_m"), f.isMaximized() ? 1 : 0);
    for (const SettingDef& d : settingsTable()) s.setValue(QLatin1String(d.name), d.get(f));
    s.sync();
}

} // namespace kv::editor
