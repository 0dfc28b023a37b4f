#pragma once
#include "imaging/bitmap/bitmap.h"
#include "imaging/io/writeparams.h"

#include <QString>
#include <vector>

namespace kv::imaging {

// PDF through Qt's PDF writer, one page per bitmap. PdfPaperSize::Image makes each page the
// picture's size at its resolution; a paper size fits the picture into the page, centred.
void writePdfFile(const std::vector<Bitmap>& pages, const QString& path, PdfPaperSize paper, bool landscape,
                  double dpiX, double dpiY);

} // namespace kv::imaging
