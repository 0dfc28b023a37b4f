/*
 * Converts tool values to and from their stored forms and checks raw store values against their
 * kind.
 */
#include "editor/services/settings/settingvalues.h"

namespace kv::editor {

// Red sits in the low byte and alpha is dropped: QColor(0,128,0) gives 128<<8 = 32768.
uint toColorRef(const QColor& c) { return uint(c.red()) | uint(c.green()) << 8 | uint(c.blue()) << 16; }
QColor fromColorRef(uint v) { return QColor(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff); }

QString encodeFontStyles(const FontStyles& s) {
    auto bit = [](bool b) { return b ? QLatin1Char('1') : QLatin1Char('0'); };
    return QString() + bit(s.bold) + bit(s.italic) + bit(s.underline);
}

// Missing characters read as off, so "1" means bold only.
FontStyles decodeFontStyles(const QString& s) {
    FontStyles r;
    r.bold = s.size() > 0 && s[0] == QLatin1Char('1');
    r.italic = s.size() > 1 && s[1] == QLatin1Char('1');
    r.underline = s.size() > 2 && s[2] == QLatin1Char('1');
    return r;
}

bool decodeSetting(SettingKind kind, const QVariant& raw, QVariant& out) {
    switch (kind) {
    case SettingKind::Integer:
    case SettingKind::Boolean:
    case SettingKind::Colour: {
        bool ok = false;
        const qlonglong v = raw.toLongLong(&ok);
        // The range up to UINT_MAX admits unsigned colour references, and int(v) keeps their low
        // 32 bits. Any nonzero Boolean value is true.
        if (!ok || v < INT_MIN || v > qlonglong(UINT_MAX)) return false;
        out = kind == SettingKind::Boolean ? QVariant(v != 0) : QVariant(int(v));
        return true;
    }
    case SettingKind::String:
    case SettingKind::FontStyle:
        // A string list counts as another type.
        if (!raw.canConvert<QString>() || raw.typeId() == QMetaType::QStringList) return false;
        out = raw.toString();
        return true;
    }
    return false;
}

} // namespace kv::editor
