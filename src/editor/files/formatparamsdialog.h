#pragma once
#include "imaging/io/writeparams.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QSpinBox;
class QTabWidget;

namespace kv::editor {

// The per-format write parameters behind "Parameters...": one page per format, editing a copy
// of the parameters; the caller takes params() when the dialog is accepted.
class FormatParamsDialog : public QDialog {
    Q_OBJECT
public:
    enum Page { PageJPEG, PageTIFF, PageGIF, PageBMP, PagePCX, PagePNG, PageTGA, PageJ2K, PagePDF };

    FormatParamsDialog(const kv::imaging::WriteParams& params, const QString& extension,
                       QWidget* parent = nullptr);

    // The page that edits the format of `extension` (".jpg", case ignored); -1 when the format
    // has no parameters to edit.
    static int pageOf(const QString& extension);

    // The copy as edited so far.
    const kv::imaging::WriteParams& params() const { return m_params; }

    QTabWidget* pages = nullptr;
    // JPEG
    QSpinBox* jpegQuality = nullptr;
    QCheckBox* jpegProgressive = nullptr;
    QCheckBox* jpegOptimalHuffman = nullptr;
    // TIFF
    QComboBox* tiffCompression = nullptr;
    QSpinBox* tiffJpegQuality = nullptr;
    // GIF
    QCheckBox* gifInterlaced = nullptr;
    QSpinBox* gifColors = nullptr;
    // BMP, PCX
    QComboBox* bmpCompression = nullptr;
    QComboBox* pcxCompression = nullptr;
    // PNG
    QSpinBox* pngCompression = nullptr;
    QCheckBox* pngInterlaced = nullptr;
    // TGA
    QCheckBox* tgaCompressed = nullptr;
    // JPEG 2000
    QDoubleSpinBox* j2kRate = nullptr;
    // PDF
    QComboBox* pdfPaperSize = nullptr;
    QCheckBox* pdfLandscape = nullptr;

    QDialogButtonBox* buttons = nullptr;

private:
    void updateEnabling();

    kv::imaging::WriteParams m_params;
};

} // namespace kv::editor
