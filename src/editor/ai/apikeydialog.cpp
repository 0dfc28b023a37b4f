/*
 * A dialog that shows an account link and an edit pre-filled with the given API key. OK sets tag
 * to 1 and accepts, Cancel rejects, and the caller reads the possibly edited key from Edit1. The
 * link is a plain label turned clickable by the event filter, which underlines it on hover and
 * opens the address with the desktop's default handler on mouse release.
 */
#include "editor/ai/apikeydialog.h"

#include "editor/services/translation.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kv::editor {

TFormAPIKey::TFormAPIKey(const QString& key, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormAPIKey"));
    setWindowTitle(translate(QStringLiteral("API Key")));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* v = new QVBoxLayout(this);
    Label1 = new QLabel(translate(QStringLiteral("To obtain an API key, you need to create an account here:")), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    lblURL = new QLabel(QLatin1String(kAccountUrl), this);
    lblURL->setObjectName(QStringLiteral("lblURL"));
    lblURL->setCursor(Qt::PointingHandCursor);
    lblURL->setStyleSheet(QStringLiteral("color: #4aa3ff;"));
    lblURL->installEventFilter(this);
    Label2 = new QLabel(translate(QStringLiteral("API Key")) + QLatin1Char(':'), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit1 = new QLineEdit(key, this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMinimumWidth(380);
    // Shown only while typed in: the key is a password to the user's paid account.
    Edit1->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    auto* buttons = new QHBoxLayout;
    btGo = new QPushButton(translate(QStringLiteral("OK")), this);
    btGo->setObjectName(QStringLiteral("btGo"));
    btGo->setDefault(true);
    btClose = new QPushButton(translate(QStringLiteral("Cancel")), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    buttons->addStretch();
    buttons->addWidget(btGo);
    buttons->addWidget(btClose);
    v->addWidget(Label1);
    v->addWidget(lblURL);
    v->addSpacing(8);
    v->addWidget(Label2);
    v->addWidget(Edit1);
    v->addLayout(buttons);
    connect(btGo, &QPushButton::clicked, this, &TFormAPIKey::btGoClick);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    // Return in the key field runs the same path as OK, but only while OK is enabled.
    connect(Edit1, &QLineEdit::returnPressed, this, [this] {
        if (btGo->isEnabled()) btGoClick();
    });
    // The size is fixed from the hint once every widget is laid out, so the dialog cannot be
    // resized.
    setFixedSize(sizeHint());
}

void TFormAPIKey::btGoClick() {
    tag = 1;
    done(QDialog::Accepted);
}

void TFormAPIKey::lblURLClick() { QDesktopServices::openUrl(QUrl(QLatin1String(kAccountUrl))); }

bool TFormAPIKey::eventFilter(QObject* o, QEvent* e) {
    if (o == lblURL) {
        QFont f = lblURL->font();
        switch (e->type()) {
        case QEvent::Enter: f.setUnderline(true); lblURL->setFont(f); break;
        case QEvent::Leave: f.setUnderline(false); lblURL->setFont(f); break;
        // The release is consumed after opening the link. Enter and Leave only change the
        // underline and still pass on to the base filter.
        case QEvent::MouseButtonRelease: lblURLClick(); return true;
        default: break;
        }
    }
    return QDialog::eventFilter(o, e);
}

} // namespace kv::editor
