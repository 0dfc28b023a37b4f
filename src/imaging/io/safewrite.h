#pragma once
#include <QString>
#include <functional>

namespace kv::imaging {

// Writes a file so that a failure never costs the previous one: `write` produces the file at
// a temporary path beside `target` (same folder, same extension, so the same writer and the
// same file system), which is flushed to disk and then renamed over `target`. If `write`
// throws, or flushing or renaming fails, the temporary file is removed, `target` is left as it
// was and ImagingError is thrown. An existing target's permissions are kept.
void writeFileSafely(const QString& target, const std::function<void(const QString& tempPath)>& write);

// The temporary name writeFileSafely uses for `target` (for tests and clean-up): a hidden
// file in the same folder carrying the target's extension.
bool isSafeWriteTempName(const QString& fileName);

} // namespace kv::imaging
