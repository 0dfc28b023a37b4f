#pragma once
#include "editor/app/settings/toolsettings.h"

#include <QVariant>
#include <functional>
#include <vector>

namespace kv::editor {

class TQuintelMainForm;

// How a value is kept in the store: integer, Boolean (1 or 0), string, colour (a Windows
// colour reference, red in the low byte) or font style ("bold italic underline" as "0"/"1").
enum class SettingKind { Integer, Boolean, String, Colour, FontStyle };

// One stored value of the main window besides its bounds: its name, its kind and how it is
// taken from and given to the window's field.
struct SettingDef {
    const char* name;
    SettingKind kind;
    std::function<QVariant(const TQuintelMainForm&)> get;   // the stored representation
    std::function<void(TQuintelMainForm&, const QVariant&)> set;
};

// Every value in the order the store reads and writes them (window bounds and the AI key
// are handled apart).
const std::vector<SettingDef>& settingsTable();

// Turns a value read from the store into the kind's representation; false for a value of
// another type (edited by hand), which then leaves the field alone.
bool decodeSetting(SettingKind kind, const QVariant& raw, QVariant& out);

QString encodeFontStyles(const FontStyles& s);
FontStyles decodeFontStyles(const QString& s);
uint toColorRef(const QColor& c);
QColor fromColorRef(uint v);

} // namespace kv::editor
