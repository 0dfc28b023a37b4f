#pragma once
#include <QString>

class QHBoxLayout;
class QLabel;
class QListWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace kv::editor {

class EditorContext;

// Pieces the side panels (versions, history) are built from.

// The body layout of a headed panel, without the stretch that held its place.
QVBoxLayout* panelBody(QWidget* host);
// The owner-drawn list of a panel on the panel's colour.
QListWidget* panelList(QWidget* host, const char* name);
// The grey label shown over an empty list ("No Variants", "No Events").
QLabel* emptyListLabel(EditorContext& form, QListWidget* list, const char* name, const char* text);
// The strip of buttons under a list; `row` receives the strip.
QHBoxLayout* panelButtonRow(QWidget* host, QWidget*& row);
// A small glyph button with a translated hint.
QToolButton* panelButton(EditorContext& form, QWidget* parent, const char* name, const QString& glyph, const char* hint);

} // namespace kv::editor
