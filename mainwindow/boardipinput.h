#pragma once
// A four-field IPv4 editor. Each field takes 0 to 255; the focus moves to the next field after a
// three-digit octet or on ".", and back to the previous one on Backspace in an empty field.
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace BurnDlg {

class IpInputControl : public QWidget {
    Q_OBJECT
public:
    explicit IpInputControl(QWidget* parent = nullptr);

    // Shows a valid dotted address; any other text leaves the control as it is.
    void SetText(const QString& address);
    // The last composed or set dotted address ("" before any).
    QString text() const { return address_; }
    // Empties the fields and puts the focus into the first one.
    void Clear();

    bool eventFilter(QObject* watched, QEvent* event) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void SlotTextChanged(const QString& text);

private:
    bool IsField(QObject* object) const;

    QLabel* separators_[3] = {};
    QLineEdit* fields_[4] = {};
    QString address_;
};

}  // namespace BurnDlg
