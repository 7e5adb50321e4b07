/*
 * Rebuilds a port combo from the system's list and finds the user's choice again by its text,
 * since positions shift when ports come and go.
 */
#include "mainwindow/comportchoice.h"

#include "foundation/dataconvert.h"

#include <QComboBox>
#include <QStringList>

namespace BurnDlg {
namespace ComPortChoice {
namespace {
// "COM12": the port number starts at the fourth character.
constexpr int kComNumberOffset = 3;
}  // namespace

void Refresh(QComboBox* combo)
{
    if (combo == nullptr) {
        return;
    }
    const QString chosen = combo->currentText();
    combo->clear();
    QStringList ports;
    GetComPortList(ports);
    combo->addItems(ports);
    // The result is ignored: when the old port is gone, the combo stays on the first port listed,
    // if there is one.
    SelectExact(combo, chosen);
}

bool SelectExact(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        return false;
    }
    combo->setCurrentIndex(index);
    return true;
}

int ComNumber(const QString& portText)
{
    // A text of three characters or fewer leaves nothing to convert, which also gives 0.
    return portText.mid(kComNumberOffset).toInt();
}

}  // namespace ComPortChoice
}  // namespace BurnDlg
