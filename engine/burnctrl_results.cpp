// Result codes, the coloured result word of stations, the text output and the burn record.
#include "engine/burnctrl.h"

#include "foundation/common_constants.h"
#include "foundation/optlog.h"

#include <QBrush>
#include <QDateTime>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>

namespace {
// Carries a burn's result code to the log, the burn record, the signals and the coloured result
// word, and keeps the record's fields current. SetResult is the main path: it stores the code,
// writes the record if the code is final, signals, then shows the word. BeginBurnRecord has to
// come before the WriteBurnRecord of the same burn, because it sets port, images and start time
// and clears what the last burn left. optLog may be null, and then no record is kept. Output
// splits on multipleBurn: stations get result words, a single burn gets the running text.
Q_LOGGING_CATEGORY(lcPortLog, "embervox.burnctrl", QtInfoMsg)

constexpr int kResultPass = 0;
constexpr int kResultDoing = -2;
constexpr int kResultWaiting = -3;
constexpr int kResultHeld = 74;

// Only -2 and -3 count as unfinished. Every other code is final, 74 included, and makes SetResult
// write a record.
bool IsFinalResult(int code)
{
    return code != kResultDoing && code != kResultWaiting;
}
}  // namespace

void BurnCtrl::SetResult(int code)
{
    if (CommandLineRunEnded() && IsFinalResult(code)) {
        // The run's status, record and outcome are out already; a second would contradict them.
        WriteLogLine(QStringLiteral("the run has ended already: result ") + QString::number(code) + QStringLiteral(" ignored"));
        return;
    }
    result = code;
    WriteLogLine(SET_RESULT + QString::number(code));
    // The record is written before the result goes out: whoever acts on the result (the command line
    // ends the program, a window reads the records) finds the board's line there.
    if (IsFinalResult(code)) {
        WriteBurnRecord(code);
    }
    // The cast wraps negative codes: -3 goes out as 4294967293, and a receiver gets -3 back by
    // casting to int.
    if ((stageIndex == 0 || stageIndex == 1) && isSubCtrl) {
        emit SignalSetResult(static_cast<uint>(code));
    } else {
        emit SignalNotifyState(3, static_cast<uint>(code));
    }
    if (!independentBurn && code == kResultWaiting && hideWaitingResult) {
        return;
    }
    ShowResult();
}

// Changes the result only if it still equals "from", so a late call cannot overwrite a newer
// result. Unlike SetResult it writes no burn record.
void BurnCtrl::SetResultFromAToB(int from, int to)
{
    if (result != from) {
        return;
    }
    if (HasTakenItsBoard()) {
        WriteLogLine(QStringLiteral("the mark as never started is ignored: the station's board has answered"));
        return;
    }
    result = to;
    WriteLogLine(QStringLiteral("set result from a to b") + QString::number(to));
    emit SignalNotifyState(3, static_cast<uint>(to));
    ShowResult();
    if (IsDfuChipType(chipType)) {
        RequestStop();
        // The context decides the thread: with a worker, AfterFailure runs on the worker's thread,
        // and the pending call is dropped if the worker is deleted first.
        BurnCtrlWorkerClass::BurnCtrlWorker* w = GetWorker();
        QObject* context = w != nullptr ? static_cast<QObject*>(w) : this;
        QTimer::singleShot(timeouts.dfuAfterFailureDelayMs, context, [this] { AfterFailure(); });
    } else {
        AfterFailure();
    }
}

void BurnCtrl::ReportBoardLeft()
{
    SetResult(kResultWaiting);
    // Exactly in this case SetResult returned before showing the word. Without the test the other
    // cases would insert "Waiting" twice.
    if (hideWaitingResult && !independentBurn) {
        ShowResult();
    }
}

void BurnCtrl::ShowResult()
{
    if (!multipleBurn) {
        return;
    }
    // ShowResultWord locks textLock again on the same thread, so this nesting relies on a
    // recursive mutex.
    QMutexLocker lock(&textLock);
    const int code = result;
    if (code == kResultHeld) {
        return;
    }
    ShowResultWord(code);
}

void BurnCtrl::ShowResultWord(int code)
{
    if (!multipleBurn) {
        return;
    }
    // Held across both signals below, so that another thread's word cannot slip in between a
    // format and the word it belongs to.
    QMutexLocker lock(&textLock);
    QColor background;
    QColor foreground;
    QString word;
    switch (code) {
    case kResultPass:
        background = QColor(0, 176, 80);
        foreground = QColor(255, 255, 255);
        word = tr("Pass");
        break;
    case kResultDoing:
        background = QColor(245, 249, 69);
        foreground = QColor(0, 0, 0);
        word = tr("Doing");
        break;
    case kResultWaiting:
        background = QColor(255, 255, 255);
        foreground = QColor(0, 0, 0);
        word = tr("Waiting");
        break;
    default:
        background = QColor(255, 0, 0);
        foreground = QColor(255, 255, 255);
        word = tr("Fail");
        break;
    }
    QTextCharFormat format;
    format.setBackground(QBrush(background));
    format.setForeground(QBrush(foreground));
    emit SignalMergeCurrentCharFormat(format);
    emit SignalInsertPlainText(word);
}

void BurnCtrl::PrintMessage(const QString& text)
{
    // The category's threshold is info, so this debug line appears only when logging rules enable
    // it. For stations it is the only place the text goes.
    qCDebug(lcPortLog).noquote() << QStringLiteral("[COM%1] %2").arg(comNumber).arg(text.trimmed());
    if (!multipleBurn) {
        emit SignalInsertPlainText(text);
    }
}

void BurnCtrl::PrintLine(const QString& text)
{
    PrintMessage(text + NEW_LINE);
}

void BurnCtrl::WriteLogLine(const QString& text) const
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The two-argument arg() fills %2 and %3 in one pass, so a percent sequence inside the text is
    // left as it is.
    qCInfo(lcPortLog).noquote() << QStringLiteral("[COM%1] %2 %3").arg(comNumber).arg(stamp, text);
}

QString BurnCtrl::PortText() const
{
    return COM + QString::number(comNumber);
}

QString BurnCtrl::RecordPortText() const
{
    if (portType == kTcpPortType) {
        return ipAddress + QLatin1Char(':') + QString::number(tcpPort);
    }
    return PortText();
}

void BurnCtrl::RecordPortAndImages(const QString& portText)
{
    if (!optLog) {
        return;
    }
    optLog->SetCom(portText);
    optLog->SetBinList(RecordedImageNames());
}

QStringList BurnCtrl::RecordedImageNames() const
{
    QStringList names;
    for (auto it = binFileMap.cbegin(); it != binFileMap.cend(); ++it) {
        if (!recordLeftOutRows.contains(it.key())) {
            names.append(it->fileName);
        }
    }
    return names;
}

void BurnCtrl::BeginBurnRecord()
{
    BeginBurnRecord(RecordPortText());
}

// Keeps only left-out rows below currentImageIndex: with rows 0 and 2 left out and the current
// index at 1, row 0 stays out and row 2 is listed again. At index 0 the list empties.
void BurnCtrl::BeginBurnRecord(const QString& portText)
{
    if (!optLog) {
        return;
    }
    // Rows before the current job were left out by this very burn (a loader for another product,
    // skipped before the next one starts); a burn that starts afresh lists every row again.
    recordLeftOutRows.erase(std::remove_if(recordLeftOutRows.begin(), recordLeftOutRows.end(),
                                           [this](int row) { return row >= currentImageIndex; }),
                            recordLeftOutRows.end());
    // Must follow the clean-up above, because the image names are built from recordLeftOutRows.
    RecordPortAndImages(portText);
    optLog->SetStartTime(OptLog::CurrentRecordTime());
    optLog->SetDieId(QString());
    optLog->SetFailReason(QString());
}

void BurnCtrl::SetBurnRecordReason(const QString& reason)
{
    if (optLog) {
        optLog->SetFailReason(reason.trimmed());
    }
}

void BurnCtrl::LeaveOutOfBurnRecord(int row)
{
    // A row may be in the list only once: WriteBurnRecord subtracts one for each entry, so a
    // duplicate would shift the failed image's place.
    if (!optLog || recordLeftOutRows.contains(row)) {
        return;
    }
    recordLeftOutRows.append(row);
    optLog->SetBinList(RecordedImageNames());
}

// Replaces the list in the log only. The next BeginBurnRecord or newly left-out row builds it
// again from binFileMap.
void BurnCtrl::SetBurnRecordImages(const QStringList& names)
{
    if (optLog) {
        optLog->SetBinList(names);
    }
}

void BurnCtrl::WriteBurnRecord(int code)
{
    if (!optLog || !WritesOwnBurnRecord()) {
        return;
    }
    // The failed image's place counts only the images the record lists.
    int failedIndex = currentImageIndex;
    // With rows 0 and 1 left out and a failure at row 3, the index drops from 3 to 1, the second
    // of the listed images 2 and 3.
    for (const int row : qAsConst(recordLeftOutRows)) {
        if (row < currentImageIndex) {
            --failedIndex;
        }
    }
    optLog->SetEndTime(OptLog::CurrentRecordTime());
    optLog->SetResult(code);
    if (!optLog->WriteRecord(failedIndex)) {
        ReportBurnRecordFailed(optLog->LastError());
    } else {
        emit SignalBurnRecordWritten();
    }
}

void BurnCtrl::ReportBurnRecordFailed(const QString& text)
{
    // The burn's result is the board's and stays so; the lost record is said where the user looks.
    PrintLine(text);
    // Needed besides the printed line, since PrintMessage inserts no text when multipleBurn is
    // set.
    emit SignalBurnRecordFailed(text);
}

void BurnCtrl::SetLogBurnFile(const QString& path)
{
    if (optLog) {
        optLog->SetBurnFile(path);
    }
}

void BurnCtrl::SetLogCom(const QString& com)
{
    if (optLog) {
        optLog->SetCom(com);
    }
}

void BurnCtrl::WriteLogText(const QString& text)
{
    if (optLog) {
        optLog->WriteText(text.toUtf8());
    }
}

void BurnCtrl::CloseLogFile()
{
    if (optLog) {
        optLog->CloseFile();
    }
}
