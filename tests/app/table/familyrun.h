#pragma once
// What the route table and the fault table share: a run of the real program against one family's
// simulated board in a folder of its own (the program's folder with the shipped configuration, a COM
// folder, the board's files), and the texts and files both judge by.
#include "../programrun.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>

namespace familyrun {

// The COM number every serial board of the tables is on.
constexpr int kCom = 7;
extern const QStringList kDfuIds;
extern const QStringList kSleIds;
extern const QString kSleAddress;

// The outcome blocks of README's "Exit codes", and the SLE upgrade's own last line.
extern const QByteArray kSuccessText;
extern const QByteArray kFailureText;
extern const QByteArray kParameterText;
extern const QByteArray kFileErrorText;
extern const QByteArray kSleSuccessText;

// Chip type 7's version area, in flash below the images: 16-bit pointers, low byte first, at 4
// (version), 16 (date) and 20 (time) to NUL-ended texts of the area.
constexpr uint32_t kVersionArea = 0xE000;
extern const QByteArray kVersionText;
extern const QByteArray kVersionDate;
extern const QByteArray kVersionTime;
QByteArray VersionArea();

// `size` bytes that depend on `seed` and the size.
QByteArray Bytes(qint64 size, quint32 seed);
// Writes the file (and its folder); a failure is added when it cannot.
void WriteFile(const QString& path, const QByteArray& content);
// The block's text between two rules; some families print an empty line on either side of the text.
bool Framed(const QByteArray& out, const QByteArray& text);

class FamilyRun : public programrun::TableRun {
public:
    ~FamilyRun() override;

protected:
    explicit FamilyRun(int limitMs);

    using Image = programrun::PackageImage;
    QString Path(const QString& name) const;
    // The package of `images`, written in the run's folder.
    QString Package(const QList<Image>& images);
    // The simulated benches the program serves from `text` (EMBERVOX_SIM).
    void Bench(const QString& text);
    // tools/boardsim on COM<kCom>, with `extra` arguments.
    void StartBoardSimulator(const QStringList& extra);
    // How long ago the run's first fault struck, by the journals of its simulated boards (the board
    // simulator's, or a bench's in the program); -1 when none says so.
    qint64 MsSinceBoardFault() const;

    QTemporaryDir work_;
    QString app_;
    QString com_;
    QProcessEnvironment env_;
    QStringList args_;
    QProcess board_;
    QElapsedTimer boardReady_;  // the journal's times count from the board's READY
};

}  // namespace familyrun
