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

    // Appends one record and closes the file. `failedIndex` is the 1-based position in the image
    // list of the image that failed.
    void WriteRecord(int failedIndex);
    // Appends the UTF-8 `text` between two rule lines; the file stays open.
    void WriteText(const QByteArray& text);
    void CloseFile();
    void WriteFailedBin(int failedIndex, QTextStream& stream);

    const QString& LogPath() const { return logPath; }

private:
    // Opens the file for appending (creating it on the first write); false when that is impossible.
    bool OpenForAppend();
    // One write cycle under the process-wide lock: the rule line, the body, the rule line.
    void WriteBetweenRules(const std::function<void(QTextStream&)>& writeBody, bool closeAfter);

    QString burnFile;
    QStringList bins;
    QString startTime;
    QString endTime;
    QString com;
    int result = 0;
    std::unique_ptr<QFile> file;
    QString logPath;
    QString dieId;
};
