#pragma once
#include "editor/services/settings/toolsettings.h"

#include <QColor>
#include <QString>
#include <QVariant>

namespace kv::editor {

// How a value is kept in the store: integer, Boolean (1 or 0), string, colour (a Windows
// colour reference, red in the low byte) or font style ("bold italic underline" as "0"/"1").
enum class SettingKind { Integer, Boolean, String, Colour, FontStyle };

// Turns a value read from the store into the kind's representation; false for a value of
// another type (edited by hand), which then leaves the field alone.
bool decodeSetting(SettingKind kind, const QVariant& raw, QVariant& out);

QString encodeFontStyles(const FontStyles& s);
FontStyles decodeFontStyles(const QString& s);
uint toColorRef(const QColor& c);
QColor fromColorRef(uint v);

} // namespace kv::editor
