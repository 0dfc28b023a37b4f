/*
 * Renders bitmaps into a PDF with QPdfWriter and QPainter into a memory buffer, then writes those
 * bytes to the path with writeBytes. Each bitmap gets its own page: margins, size and orientation
 * are set first, the painter begins on the first page and newPage starts each later one, and the
 * picture is drawn centred.
 */
#include "imaging/io/pdfwriter.h"
#include "imaging/io/safewrite.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace kv::imaging {

namespace {

// For Image paper the page is the bitmap at the given dpi in points: 1200 pixels at 300 dpi gives
// 1200 * 72 / 300 = 288 points, four inches.
QPageSize pageSize(PdfPaperSize paper, const Bitmap& b, double dpi) {
    switch (paper) {
    case PdfPaperSize::A4: return QPageSize(QPageSize::A4);
    case PdfPaperSize::A3: return QPageSize(QPageSize::A3);
    case PdfPaperSize::A5: return QPageSize(QPageSize::A5);
    case PdfPaperSize::Letter: return QPageSize(QPageSize::Letter);
    case PdfPaperSize::Legal: return QPageSize(QPageSize::Legal);
    case PdfPaperSize::Tabloid: return QPageSize(QPageSize::Tabloid);
    case PdfPaperSize::Image: break;
    }
    return QPageSize(QSizeF(b.width() * 72.0 / dpi, b.height() * 72.0 / dpi), QPageSize::Point, QString(),
                     QPageSize::ExactMatch);
}

} // namespace

void writePdfFile(const std::vector<Bitmap>& pages, const QString& path, PdfPaperSize paper, bool landscape,
                  double dpiX, double dpiY) {
    if (pages.empty() || pages.front().isNull()) throw ImagingError("Cannot write an empty image");
    // Only the horizontal resolution sets the writer's resolution; a zero or negative one falls
    // back to 96.
    const double dpi = dpiX > 0 ? dpiX : 96;
    // Rendered in memory: QPdfWriter ignores failed writes to its file, which left a truncated
    // document looking like a success.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&out);
        pdf.setCreator(QStringLiteral("Kavelio"));
        pdf.setResolution(int(std::lround(dpi)));
        QPainter painter;
        for (size_t i = 0; i < pages.size(); ++i) {
            const Bitmap& b = pages[i];
            // Set before begin or newPage so that page takes them, letting every page have its own
            // size.
            pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
            pdf.setPageSize(pageSize(paper, b, dpi));
            // Landscape applies only to named paper sizes; an Image page already has the picture's
            // own shape.
            pdf.setPageOrientation(paper != PdfPaperSize::Image && landscape ? QPageLayout::Landscape
                                                                            : QPageLayout::Portrait);
            if (i == 0) {
                if (!painter.begin(&pdf)) throw ImagingError("Cannot create \"" + path.toStdString() + "\"");
            } else {
                pdf.newPage();
            }
            // Bitmaps with real transparency go through toQImage; opaque ones use the bitmap's
            // image view.
            const QImage img = b.hasAlpha() && !b.alphaIsFull() ? b.toQImage() : b.constQImage();
            // Picture size on the page in device pixels (the writer's resolution).
            const double sy = dpiY > 0 ? dpi / dpiY : 1.0;
            // sy stretches the height when the vertical resolution differs: dpiX 300 and dpiY 150
            // give sy 2, so each stored row covers two device pixels.
            QSizeF size(b.width(), b.height() * sy);
            const QRectF page(QPointF(0, 0), QSizeF(pdf.width(), pdf.height()));
            // A named paper scales the picture up or down to fit the page keeping its aspect
            // ratio; Image paper fills the page, which pageSize made the picture's size.
            if (paper != PdfPaperSize::Image) size.scale(page.size(), Qt::KeepAspectRatio);
            else size = page.size();
            const QRectF target(page.center() - QPointF(size.width() / 2, size.height() / 2), size);
            painter.drawImage(target, img);
        }
        if (!painter.end()) throw ImagingError("Cannot write \"" + path.toStdString() + "\"");
    }
    // An empty buffer is a failure even after painter.end succeeded.
    if (out.data().isEmpty()) throw ImagingError("Cannot write \"" + path.toStdString() + "\"");
    writeBytes(path, out.data());
}

} // namespace kv::imaging
