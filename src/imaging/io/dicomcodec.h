#pragma once
#include "imaging/bitmap/bitmap.h"

#include <QString>

namespace kv::imaging {

// A DICOM Part 10 file of the Secondary Capture class: 8-bit MONOCHROME2 for grey bitmaps,
// 8-bit RGB otherwise, explicit VR little endian, uncompressed. ImageMagick only reads DICOM,
// so the writer is our own.
void writeDicomFile(const Bitmap& bitmap, const QString& path);

// Reads uncompressed little-endian DICOM (implicit or explicit VR; MONOCHROME1/2 or RGB;
// 8 or 16 bits; first frame). Throws ImagingError for anything else, so that the caller can
// hand the file to ImageMagick.
Bitmap readDicomFile(const QByteArray& data);

} // namespace kv::imaging
