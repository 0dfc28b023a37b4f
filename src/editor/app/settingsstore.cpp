#include "editor/app/settingsstore.h"

#include "editor/app/mainform.h"
#include "editor/app/translation.h"

#include <QGuiApplication>
#include <QScreen>

namespace kv::editor {

QColor SettingsStore::fromColorRef(uint v) { return QColor(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff); }
uint SettingsStore::toColorRef(const QColor& c) { return uint(c.red()) | uint(c.green()) << 8 | uint(c.blue()) << 16; }

bool SettingsStore::LoadSettingsFromRegistry(TQuintelMainForm& f) {
    QSettings s;
    if (s.allKeys().isEmpty()) return false;
    auto readInt = [&](const char* key, auto apply) {
        bool ok = false;
        const int v = s.value(QLatin1String(key)).toInt(&ok);
        if (s.contains(QLatin1String(key)) && ok) apply(v);
    };
    QRect g = f.geometry();
    readInt("window_x", [&](int v) { g.moveLeft(v); });
    readInt("window_y", [&](int v) { g.moveTop(v); });
    readInt("window_w", [&](int v) { g.setWidth(qMax(200, v)); });
    readInt("window_h", [&](int v) { g.setHeight(qMax(150, v)); });
    f.setGeometry(g);
    readInt("window_m", [&](int v) { f.startMaximized = v == 1; });
    readInt("background_normal", [&](int v) { f.fBackgroundColor_Normal = fromColorRef(uint(v)); });
    readInt("background_fullscreen", [&](int v) { f.fBackgroundColor_FullScreen = fromColorRef(uint(v)); });
    readInt("zoomfilter", [&](int v) { f.fZoomFilter = v; });
    readInt("StayOnTop", [&](int v) { f.fStayOnTop = v != 0; });
    if (s.contains(QStringLiteral("CurrentLanguage")))
        interfaceLanguage().code = s.value(QStringLiteral("CurrentLanguage")).toString();
    if (s.contains(QStringLiteral("SaveFile_RecentExtension")))
        f.fSaveFile_RecentExtension = s.value(QStringLiteral("SaveFile_RecentExtension")).toString();
    if (s.contains(QStringLiteral("SaveFile_RecentFolder")))
        f.fSaveFile_RecentFolder = s.value(QStringLiteral("SaveFile_RecentFolder")).toString();
    return true;
}

void SettingsStore::SaveSettingsInRegistry(TQuintelMainForm& f) {
    QSettings s;
    const QRect g = f.isFullScreenMode() ? f.prevrect : f.geometry();
    s.setValue(QStringLiteral("window_x"), g.x());
    s.setValue(QStringLiteral("window_y"), g.y());
    s.setValue(QStringLiteral("window_w"), g.width());
    s.setValue(QStringLiteral("window_h"), g.height());
    s.setValue(QStringLiteral("window_m"), f.isMaximized() ? 1 : 0);
    s.setValue(QStringLiteral("background_normal"), toColorRef(f.fBackgroundColor_Normal));
    s.setValue(QStringLiteral("background_fullscreen"), toColorRef(f.fBackgroundColor_FullScreen));
    s.setValue(QStringLiteral("zoomfilter"), f.fZoomFilter);
    s.setValue(QStringLiteral("StayOnTop"), f.fStayOnTop ? 1 : 0);
    s.setValue(QStringLiteral("CurrentLanguage"), interfaceLanguage().code);
    s.setValue(QStringLiteral("SaveFile_RecentExtension"), f.fSaveFile_RecentExtension);
    s.setValue(QStringLiteral("SaveFile_RecentFolder"), f.fSaveFile_RecentFolder);
    s.sync();
}

} // namespace kv::editor
