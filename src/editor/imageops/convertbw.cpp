/*
 * Builds the black-and-white conversion dialog in code and reads back what the user chose:
 * threshold or ordered dithering, and a threshold value or Auto. The Threshold radio button and
 * the Auto toggle both drive updateEnabled, which disables the threshold options under ordered
 * dithering and the value edit while Auto is down. Callers read ditheringIndex, ordered and
 * threshold after the dialog closes.
 */
#include "editor/imageops/convertbw.h"

#include "editor/services/translation.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv::editor {

TfrmConvertBW::TfrmConvertBW(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmConvertBW"));
    setWindowTitle(translate(QStringLiteral("Convert to Black and White")));
    auto* v = new QVBoxLayout(this);

    rgDithering = new QGroupBox(translate(QStringLiteral("Dithering")), this);
    auto* rg = new QVBoxLayout(rgDithering);
    rbThreshold = new QRadioButton(translate(QStringLiteral("Threshold")), rgDithering);
    rbOrdered = new QRadioButton(translate(QStringLiteral("Ordered")), rgDithering);
    // Threshold starts checked, so ditheringIndex is 0 and the threshold options start enabled.
    rbThreshold->setChecked(true);
    rg->addWidget(rbThreshold);
    rg->addWidget(rbOrdered);
    v->addWidget(rgDithering);

    gbThresholdOptions = new QGroupBox(translate(QStringLiteral("Threshold Options")), this);
    auto* t = new QHBoxLayout(gbThresholdOptions);
    lblThreshold = new QLabel(translate(QStringLiteral("Threshold")), gbThresholdOptions);
    edThreshold = new QLineEdit(gbThresholdOptions);
    edThreshold->setObjectName(QStringLiteral("edThreshold"));
    btnAuto = new QPushButton(translate(QStringLiteral("Auto")), gbThresholdOptions);
    btnAuto->setObjectName(QStringLiteral("btnAuto"));
    btnAuto->setCheckable(true);
    t->addWidget(lblThreshold);
    t->addWidget(edThreshold, 1);
    t->addWidget(btnAuto);
    v->addWidget(gbThresholdOptions);

    auto* buttons = new QHBoxLayout;
    btnOK = new QPushButton(translate(QStringLiteral("OK")), this);
    btnCancel = new QPushButton(translate(QStringLiteral("Cancel")), this);
    btnOK->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Only the Threshold button's signal is connected: the two radio buttons share a parent and
    // are exclusive, so checking Ordered unchecks Threshold and fires this same toggled signal.
    connect(rbThreshold, &QRadioButton::toggled, this, &TfrmConvertBW::updateEnabled);
    connect(btnAuto, &QPushButton::toggled, this, &TfrmConvertBW::updateEnabled);
    // Run once so the enabled states match the initial checks before any toggle has fired.
    updateEnabled();
}

int TfrmConvertBW::ditheringIndex() const { return rbOrdered->isChecked() ? 1 : 0; }

int TfrmConvertBW::threshold() const {
    if (btnAuto->isChecked()) return -1;
    bool ok = false;
    // The trimmed text must parse wholly as an integer: " 12 " gives 12, while "12a" or an empty
    // edit gives 0. No range is enforced here.
    const int v = edThreshold->text().trimmed().toInt(&ok);
    return ok ? v : 0;
}

void TfrmConvertBW::updateEnabled() {
    gbThresholdOptions->setEnabled(!ordered());
    lblThreshold->setEnabled(!btnAuto->isChecked());
    edThreshold->setEnabled(!btnAuto->isChecked());
}

} // namespace kv::editor
