#include "editor/app/application.h"

#include "kv_version.h"

#include <QApplication>
#include <QLabel>

namespace kv::editor {

int runEditor(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kavelio");
    QApplication::setOrganizationName("Kavelio");
    QApplication::setApplicationVersion(KV_VERSION);
    // The main window arrives with the shell; until then the editor shows what it is.
    QLabel label(QStringLiteral("Kavelio %1").arg(KV_VERSION));
    label.setAlignment(Qt::AlignCenter);
    label.resize(800, 600);
    label.show();
    return app.exec();
}

} // namespace kv::editor
