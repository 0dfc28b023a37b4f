#include "editor/app/darkstyle.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace kv::editor {

void applyDarkStyle(QApplication& app) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    const QColor background(32, 34, 36);  // window, title bar, start screen
    const QColor panel(54, 54, 54);       // tool strip, active tab
    const QColor base(45, 49, 52);        // lists and edits
    const QColor text(Qt::white);
    const QColor dimText(170, 170, 170);
    const QColor accent(101, 171, 226);
    QPalette p;
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, panel);
    p.setColor(QPalette::ToolTipBase, panel);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dimText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, panel);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(80, 84, 88));
    p.setColor(QPalette::Midlight, QColor(68, 72, 77));
    p.setColor(QPalette::Mid, QColor(45, 49, 52));
    p.setColor(QPalette::Dark, QColor(24, 25, 27));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, accent);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(110, 110, 110));
    app.setPalette(p);
    app.setStyleSheet(QStringLiteral(
        "QMenuBar{background:rgb(32,34,36);color:white}"
        "QMenuBar::item{padding:6px 9px;background:transparent}"
        "QMenuBar::item:selected{background:rgb(107,107,107)}"
        "QMenuBar::item:pressed{background:rgb(68,72,77)}"
        "QMenu{background:rgb(43,45,48);color:white;border:1px solid rgb(70,74,78)}"
        "QMenu::item{padding:5px 28px 5px 24px}"
        "QMenu::item:selected{background:rgb(68,72,77)}"
        "QMenu::item:disabled{color:rgb(110,110,110)}"
        "QMenu::separator{height:1px;background:rgb(70,74,78);margin:4px 8px}"
        "QToolTip{color:white;background:rgb(54,54,54);border:1px solid rgb(70,74,78)}"
        "QProgressBar{border:1px solid rgb(70,74,78);background:rgb(45,49,52);height:12px;text-align:center;color:transparent}"
        "QProgressBar::chunk{background:rgb(101,171,226)}"
        "QSplitter::handle{background:rgb(32,34,36)}"));
}

} // namespace kv::editor
