// The editor library's entry point, called by the `kavelio` launcher (src/main.cpp).
#include "editor/app/application.h"
#include "imaging/io/earlyjpeg.h"

#include <QFileInfo>
#include <QString>
#include <thread>
#ifdef KV_LAZY_OPENCV
#include "editor/app/lazyopencv.h"
#endif

extern "C" __attribute__((visibility("default"))) int kv_editor_main(int argc, char** argv,
                                                                    kv::imaging::EarlyJpegRead* early,
                                                                    void (*started)(void*), void* startedArg) {
    using kv::imaging::EarlyJpegRead;
    // Under the path the editor opens the file by.
    if (early)
        EarlyJpegRead::registerForLoad(
            early, QFileInfo(QString::fromLocal8Bit(early->path().c_str())).absoluteFilePath().toStdString());
    std::thread openCv;
    // What the launcher prepared for the start ends with it.
    const int code = kv::editor::runEditor(
        argc, argv,
        [started, startedArg] {
            if (started) started(startedArg);
        },
        [&openCv] {
#ifdef KV_LAZY_OPENCV
            // While the window is built: the application's own libraries and plugins are
            // loaded by now, so this load does not hold up theirs.
            openCv = std::thread(kv::editor::preloadOpenCv);
#endif
        });
    if (openCv.joinable()) openCv.join();
    if (early) EarlyJpegRead::unregisterForLoad(early);
    return code;
}
