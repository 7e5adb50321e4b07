/*
 * Joins four line edits into one dotted-address editor and steers the focus between them. Each
 * text change, typed or set by code, reaches SlotTextChanged, which recomposes address_ from all
 * four fields, so the cached text follows what they show. Key presses pass through eventFilter
 * first, which may move the focus but still lets the field handle the key. SetText checks a whole
 * address before it touches a field, while typing is limited octet by octet through the validator.
 */
#include "mainwindow/boardipinput.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace BurnDlg {
namespace {

// One octet: 0-255 in one or two digits (07 allowed) or three digits from 100 to 255.
const QString kOctetPattern = QStringLiteral("(2[0-5]{2}|2[0-4][0-9]|1?[0-9]{1,2})");
const QString kAddressPattern =
    QStringLiteral("((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)");
const QString kBackground = QStringLiteral("#FFFFFF");

}  // namespace

IpInputControl::IpInputControl(QWidget* parent) : QWidget(parent)
{
    for (QLabel*& separator : separators_) {
        separator = new QLabel(QStringLiteral("."), this);
        separator->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    }
    auto* validator = new QRegularExpressionValidator(QRegularExpression(kOctetPattern), this);
    // focusNextChild follows the tab order, by default the order of creation, so the fields are
    // made from left to right.
    for (int i = 0; i < 4; ++i) {
        QLineEdit* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("txtIP%1").arg(i + 1));
        field->setAlignment(Qt::AlignCenter);
        field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        field->setValidator(validator);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this, &IpInputControl::SlotTextChanged);
        fields_[i] = field;
    }

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frameIp"));
    frame->setStyleSheet(QStringLiteral("QLabel{min-width:15px;background-color:%1;border:none}").arg(kBackground) +
                         QStringLiteral("QLineEdit{background-color:%1;border:none}").arg(kBackground));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(frame);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        row->addWidget(fields_[i]);
        if (i < 3) {
            row->addWidget(separators_[i]);
        }
    }
}

void IpInputControl::SlotTextChanged(const QString& text)
{
    if (text.size() == 3) {
        const int value = text.toInt();
        // A complete octet moves on by itself: 192 jumps to the next field, while 19 could still
        // grow and waits for the dot.
        if (value >= 100 && value <= 255) {
            focusNextChild();
        }
    }
    address_ = QStringLiteral("%1.%2.%3.%4")
                   .arg(fields_[0]->text(), fields_[1]->text(), fields_[2]->text(), fields_[3]->text());
}

bool IpInputControl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !IsField(watched)) {
        return QWidget::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->text() == QLatin1String(".")) {
        focusNextChild();
    }
    // One remaining character counts as well: the key still reaches this field, so its last digit
    // is deleted while the focus moves back.
    if (key->key() == Qt::Key_Backspace && static_cast<QLineEdit*>(watched)->text().size() <= 1) {
        focusPreviousChild();
    }
    // The field still gets the key: its validator refuses the ".", Backspace deletes as usual.
    return false;
}

// Matching against the four field pointers is what permits eventFilter to cast the watched object
// to QLineEdit.
bool IpInputControl::IsField(QObject* object) const
{
    for (QLineEdit* field : fields_) {
        if (object == field) {
            return true;
        }
    }
    return false;
}

void IpInputControl::SetText(const QString& address)
{
    static const QRegularExpression valid(QRegularExpression::anchoredPattern(kAddressPattern));
    if (!valid.match(address).hasMatch() || address == address_) {
        return;
    }
    address_ = address;
    const QStringList parts = address.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i) {
        fields_[i]->setText(parts.at(i));
    }
}

// Clearing filled fields leaves address_ as "...", not empty, because each change recomposes it.
void IpInputControl::Clear()
{
    for (QLineEdit* field : fields_) {
        field->clear();
    }
    fields_[0]->setFocus();
}

QSize IpInputControl::sizeHint() const
{
    return QSize(250, 20);
}

QSize IpInputControl::minimumSizeHint() const
{
    return QSize(30, 10);
}

}  // namespace BurnDlg
