// The editor library's entry point, called by the `kavelio` launcher (src/main.cpp).
#include "editor/app/application.h"
#include "imaging/io/earlyjpeg.h"

#include <QFileInfo>
#include <QString>

extern "C" __attribute__((visibility("default"))) int kv_editor_main(int argc, char** argv,
                                                                    kv::imaging::EarlyJpegRead* early,
                                                                    void (*started)(void*), void* startedArg) {
    using kv::imaging::EarlyJpegRead;
    // Under the path the editor opens the file by.
    if (early)
        EarlyJpegRead::registerForLoad(
            early, QFileInfo(QString::fromLocal8Bit(early->path().c_str())).absoluteFilePath().toStdString());
    // What the launcher prepared for the start ends with it.
    const int code = kv::editor::runEditor(argc, argv, [started, startedArg] {
        if (started) started(startedArg);
    });
    if (early) EarlyJpegRead::unregisterForLoad(early);
    return code;
}
