#pragma once
// The burn-record log: one UTF-8 text file per program run, optLog/optLog_<start time>.txt beside the
// program, one record appended per burn. Every object of a run writes the same file; a process-wide
// lock keeps each record (and each free text) in one piece.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QFile;
class QTextStream;

class OptLog {
public:
    OptLog();
    ~OptLog();
    OptLog(const OptLog&) = delete;
    OptLog& operator=(const OptLog&) = delete;

    // Application folder + "/optLog/optLog" + start time stamp + ".txt"; creates the folder optLog.
    QString MakeLogPath();
    // The local time now as records give a burn's start and end ("yyyy-MM-dd-hh:mm:ss").
    static QString CurrentRecordTime();

    void SetBurnFile(const QString& burnFile);
    void SetStartTime(const QString& startTime);
    void SetEndTime(const QString& endTime);
    void SetCom(const QString& com);
    void SetBinList(const QStringList& bins);
    void SetResult(int result);
    void SetDieId(const QString& dieId);
    // Why a failed burn failed, when it is known (a source file that could not be read, say): written
    // under the result of a failure record. Kept until set again; empty writes no line.
    void SetFailReason(const QString& reason);

    // Appends one record and closes the file. `failedIndex` is the 1-based position in the image
    // list of the image that failed. False when the record could not be written whole; LastError()
    // then names the file and says why, and the file is left as it was before the call (one this
    // call created is removed): never half a record, never an empty file.
    bool WriteRecord(int failedIndex);
    // Appends the UTF-8 `text` between two rule lines; the file stays open. False as WriteRecord.
    bool WriteText(const QByteArray& text);
    // The last failed write's text: "Cannot write the burn record to <file>: <reason>."
    const QString& LastError() const { return lastError; }
    void CloseFile();
    void WriteFailedBin(int failedIndex, QTextStream& stream);

    const QString& LogPath() const { return logPath; }

private:
    // Opens the file for appending (creating it on the first write); false when that is impossible.
    bool OpenForAppend();
    // One write under the process-wide lock: the rule line, the body, the rule line. False when the
    // file did not open or the entry did not reach it whole (the file is then put back as it was).
    bool WriteBetweenRules(const std::function<void(QTextStream&)>& writeBody, bool closeAfter);
    bool Fail(const QString& reason);

    QString burnFile;
    QStringList bins;
    QString startTime;
    QString endTime;
    QString com;
    int result = 0;
    std::unique_ptr<QFile> file;
    QString logPath;
    QString dieId;
    QString failReason;
    QString lastError;
};
