#pragma once
// The one offscreen GUI application a fuzz target's image code needs (QImage, fonts).
#include <QGuiApplication>

namespace kv::fuzz {

inline QGuiApplication* app() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return a;
}

} // namespace kv::fuzz
