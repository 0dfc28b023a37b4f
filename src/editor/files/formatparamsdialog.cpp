/*
 * Builds a tabbed editor for the per-format write parameters over a private copy of the
 * WriteParams it is given. Each of the nine pages is a form of spin boxes, check boxes or combo
 * boxes seeded from that copy. Each widget's change signal writes just its own field back; the
 * TIFF compression and PDF paper size handlers also re-run updateEnabling. pageOf maps an
 * extension to a tab index whose order follows the Page enum, the constructor opens that tab, and
 * the caller reads params() once the dialog is accepted.
 */
#include "editor/files/formatparamsdialog.h"

#include "editor/services/translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kv::editor {

using namespace kv::imaging;

namespace {

// Turns an ASCII English text into a QString and passes it through translate, so every caption on
// the pages goes through the one translation call.
QString tx(const char* english) { return translate(QString::fromLatin1(english)); }

QSpinBox* spinBox(int lo, int hi, int value, QWidget* parent) {
    auto* s = new QSpinBox(parent);
    // The range is set before the value: with QSpinBox's default range of 0 to 99, a JPEG quality
    // of 100 set first would be clamped to 99.
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

QCheckBox* checkBox(const char* english, bool checked, QWidget* parent) {
    auto* c = new QCheckBox(tx(english), parent);
    c->setChecked(checked);
    return c;
}

// A list of translated choices whose index is the enum's value.
QComboBox* comboBox(std::initializer_list<const char*> items, int index, QWidget* parent) {
    // The combo's index is used directly as the enum value in the connections below, so the items
    // must be listed in the enum's order.
    auto* c = new QComboBox(parent);
    for (const char* item : items) c->addItem(tx(item));
    c->setCurrentIndex(index);
    return c;
}

// The page and its form layout are created together and the page is added as a tab; callers only
// add rows to the returned form.
QFormLayout* addPage(QTabWidget* tabs, const char* english) {
    auto* page = new QWidget(tabs);
    auto* form = new QFormLayout(page);
    tabs->addTab(page, tx(english));
    return form;
}

} // namespace

int FormatParamsDialog::pageOf(const QString& extension) {
    // The order matches the Page enum and the tabs added in the constructor, so the index found is
    // both the Page value and the tab index; for example ".PNG" gives 5, PagePNG.
    static const char* const extensions[] = {".jpg", ".tif", ".gif", ".bmp", ".pcx",
                                             ".png", ".tga", ".j2k", ".pdf"};
    for (int i = 0; i < int(std::size(extensions)); ++i)
        if (extension.compare(QLatin1String(extensions[i]), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

FormatParamsDialog::FormatParamsDialog(const WriteParams& params, const QString& extension,
                                       QWidget* parent)
    : QDialog(parent), m_params(params) {
    setObjectName(QStringLiteral("FormatParamsDialog"));
    setWindowTitle(tx("Parameters"));
    pages = new QTabWidget(this);
    pages->setUsesScrollButtons(false); // every format's tab in sight
    // `p` reads the copy, not the caller's parameters. Every widget is seeded from it before any
    // signal is connected, so building the pages writes nothing back.
    const WriteParams& p = m_params;

    QFormLayout* f = addPage(pages, "JPEG");
    jpegQuality = spinBox(1, 100, p.JPEG_Quality, this);
    jpegProgressive = checkBox("Progressive", p.JPEG_Progressive, this);
    jpegOptimalHuffman = checkBox("Optimal Huffman", p.JPEG_OptimalHuffman, this);
    f->addRow(tx("Quality:"), jpegQuality);
    f->addRow(jpegProgressive);
    f->addRow(jpegOptimalHuffman);

    f = addPage(pages, "TIFF");
    tiffCompression = comboBox({"None", "LZW", "Deflate", "PackBits", "JPEG", "CCITT Group 4"},
                               int(p.TIFF_Compression), this);
    tiffJpegQuality = spinBox(1, 100, p.TIFF_JPEGQuality, this);
    f->addRow(tx("Compression:"), tiffCompression);
    f->addRow(tx("JPEG quality:"), tiffJpegQuality);

    f = addPage(pages, "GIF");
    gifInterlaced = checkBox("Interlaced", p.GIF_Interlaced, this);
    gifColors = spinBox(2, 256, p.GIF_Colors, this);
    f->addRow(gifInterlaced);
    f->addRow(tx("Colors:"), gifColors);

    f = addPage(pages, "BMP");
    bmpCompression = comboBox({"None", "RLE"}, int(p.BMP_Compression), this);
    f->addRow(tx("Compression:"), bmpCompression);

    f = addPage(pages, "PCX");
    pcxCompression = comboBox({"None", "RLE"}, int(p.PCX_Compression), this);
    f->addRow(tx("Compression:"), pcxCompression);

    f = addPage(pages, "PNG");
    pngCompression = spinBox(0, 9, p.PNG_Compression, this);
    pngInterlaced = checkBox("Interlaced", p.PNG_Interlaced, this);
    f->addRow(tx("Compression level:"), pngCompression);
    f->addRow(pngInterlaced);

    f = addPage(pages, "TGA");
    tgaCompressed = checkBox("Compressed", p.TGA_Compressed, this);
    f->addRow(tgaCompressed);

    f = addPage(pages, "JPEG 2000");
    j2kRate = new QDoubleSpinBox(this);
    j2kRate->setDecimals(3);
    j2kRate->setRange(0.001, 1.0);
    j2kRate->setSingleStep(0.05);
    // The value is set after the range, so a stored rate outside 0.001 to 1.0 is shown clamped;
    // the copy keeps the stored rate until the user changes this box.
    j2kRate->setValue(p.J2000_Rate);
    f->addRow(tx("Rate:"), j2kRate);

    f = addPage(pages, "PDF");
    pdfPaperSize = comboBox({"Image size", "A4", "A3", "A5", "Letter", "Legal", "Tabloid"},
                            int(p.PDF_PaperSize), this);
    pdfLandscape = checkBox("Landscape", p.PDF_Landscape, this);
    f->addRow(tx("Paper size:"), pdfPaperSize);
    f->addRow(pdfLandscape);

    // Only what the user touches changes, so untouched values survive exactly.
    connect(jpegQuality, &QSpinBox::valueChanged, this, [this](int v) { m_params.JPEG_Quality = v; });
    connect(jpegProgressive, &QCheckBox::toggled, this, [this](bool v) { m_params.JPEG_Progressive = v; });
    connect(jpegOptimalHuffman, &QCheckBox::toggled, this,
            [this](bool v) { m_params.JPEG_OptimalHuffman = v; });
    // Choosing the JPEG compression enables the TIFF JPEG quality box, so the enabling is
    // refreshed along with the field.
    connect(tiffCompression, &QComboBox::currentIndexChanged, this, [this](int v) {
        m_params.TIFF_Compression = TiffCompression(v);
        updateEnabling();
    });
    connect(tiffJpegQuality, &QSpinBox::valueChanged, this,
            [this](int v) { m_params.TIFF_JPEGQuality = v; });
    connect(gifInterlaced, &QCheckBox::toggled, this, [this](bool v) { m_params.GIF_Interlaced = v; });
    connect(gifColors, &QSpinBox::valueChanged, this, [this](int v) { m_params.GIF_Colors = v; });
    connect(bmpCompression, &QComboBox::currentIndexChanged, this,
            [this](int v) { m_params.BMP_Compression = BmpCompression(v); });
    connect(pcxCompression, &QComboBox::currentIndexChanged, this,
            [this](int v) { m_params.PCX_Compression = PcxCompression(v); });
    connect(pngCompression, &QSpinBox::valueChanged, this, [this](int v) { m_params.PNG_Compression = v; });
    connect(pngInterlaced, &QCheckBox::toggled, this, [this](bool v) { m_params.PNG_Interlaced = v; });
    connect(tgaCompressed, &QCheckBox::toggled, this, [this](bool v) { m_params.TGA_Compressed = v; });
    connect(j2kRate, &QDoubleSpinBox::valueChanged, this, [this](double v) { m_params.J2000_Rate = v; });
    // Paper size "Image size" disables the landscape box, so the enabling is refreshed here as
    // well.
    connect(pdfPaperSize, &QComboBox::currentIndexChanged, this, [this](int v) {
        m_params.PDF_PaperSize = PdfPaperSize(v);
        updateEnabling();
    });
    connect(pdfLandscape, &QCheckBox::toggled, this, [this](bool v) { m_params.PDF_Landscape = v; });

    buttons = new QDialogButtonBox(this);
    buttons->addButton(tx("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(tx("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addWidget(buttons);

    // An extension with no page (pageOf gives -1) opens the JPEG page.
    pages->setCurrentIndex(std::max(0, pageOf(extension)));
    // Sets the initial enabled state from the seeded copy; the handlers above only run on later
    // changes.
    updateEnabling();
}

// Reads the copy rather than the widgets, so it is correct both before and after any change signal
// has arrived.
void FormatParamsDialog::updateEnabling() {
    tiffJpegQuality->setEnabled(m_params.TIFF_Compression == TiffCompression::JPEG);
    pdfLandscape->setEnabled(m_params.PDF_PaperSize != PdfPaperSize::Image);
}

} // namespace kv::editor
