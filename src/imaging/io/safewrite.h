#pragma once
#include "imaging/limits.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <functional>
#include <string>

class QIODevice;

namespace kv::imaging {

// A write that failed. what() is "Cannot write "<path>": <reason>", always naming the user's
// file (never a temporary one); reason() is the plain cause on its own.
class WriteError : public ImagingError {
public:
    WriteError(const QString& path, const QString& reason);
    const QString& path() const { return m_path; }
    const QString& reason() const { return m_reason; }

private:
    QString m_path, m_reason;
};

// The plain cause of a failed write for an errno value: a full disk (ENOSPC, EDQUOT, or EFBIG
// from a file size limit) is "there is not enough space on the disk"; anything else is the
// system's own text.
QString writeFailureReason(int error);
bool isDiskFullError(int error);
[[noreturn]] void throwWriteError(const QString& path, int error);

// Creates or truncates `path` and writes `data`; WriteError with the system's reason if any
// step fails. For writers that produce their file in memory.
void writeBytes(const QString& path, const QByteArray& data);

// Opens `path` with stdio for an encoder library and closes it. A write or close the system
// refused throws WriteError with its reason; otherwise a false `encode` throws ImagingError
// naming `format` and the encoder's `message`.
void writeWithStdio(const QString& path, const char* format,
                    const std::function<bool(std::FILE* file, std::string& message)>& encode);

// Writes a file so that a failure never costs the previous one: `write` produces the file at
// a temporary path beside the final file (same folder, same extension, so the same writer and
// the same file system), which is flushed to disk and then renamed over it. If `write` throws,
// or flushing or renaming fails, the temporary file is removed, the target is left as it was
// and ImagingError (WriteError when the system refused a write) is thrown, naming `target`.
//
// The rules, the same for every format and for projects:
// - a symbolic link is written through: its final target is replaced and the link stays;
//   a link whose target does not exist is refused (nothing is created through it);
// - an existing file without write permission for its owner is refused, as is a folder or
//   anything that is not a regular file;
// - an existing target's permissions are kept.
void writeFileSafely(const QString& target, const std::function<void(const QString& tempPath)>& write);

// The same for writers that produce a stream: `write` gets the open temporary file. A failed
// write on it is reported with the system's reason even when `write` itself carries on or
// throws its own error.
void writeStreamSafely(const QString& target, const std::function<void(QIODevice& out)>& write);

// The temporary name writeFileSafely uses for `target` (for tests and clean-up): a hidden
// file in the same folder carrying the target's extension.
bool isSafeWriteTempName(const QString& fileName);

} // namespace kv::imaging
