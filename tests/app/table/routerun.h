#pragma once
// One route of the command line run end to end: the built program as a process against its family's
// simulated board (the board simulator on a pseudo-terminal for the Wi-Fi family and the serial stage
// of COM-then-DFU, a bench of the simulated services for the burn library, USB DFU and SLE boards, the
// fake J-Link commander), in a folder of its own. A route is a chip type and a job; the run's verdict
// checks the exit status, that exactly one outcome block is printed and that it is the one the
// status calls for, and the flash mirror or the read-back file byte for byte with cmp.
#include "familyrun.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>

namespace routetable {

// How many routes run side by side.
constexpr int kParallelRuns = 6;

// What the run asks for besides the chip type; each job is one column of README's "What each family
// offers" (or `-onlyburn:`, which every burning family takes).
enum class Job {
    Burn,           // the images of the package
    ReadBack,       // -export: after the burn (Wi-Fi) or instead of it
    EraseAll,       // -onlyeraseall
    HashCheck,      // -checkhash after the burn
    EfuseRead,      // -readefuse -startbit: -bitwidth:
    VersionRead,    // -version, with the version area configured (chip type 7)
    VersionRefused, // -version where no version area is configured: refused before the board
    OnlyBurn,       // -onlyburn: naming one image
};

QString JobName(Job job);

class RouteRun : public familyrun::FamilyRun {
public:
    RouteRun(int chipType, const QString& chipName, Job job);

    // Sets up the family's board, the files and the arguments, then starts the program; false (with a
    // failure) when it cannot.
    bool Start() override;
    // Empty when the run ended as the route must; otherwise what went wrong, with the run's output.
    QString Verdict() override;
    QString Label() const override;

private:
    // `length` bytes of `expected` from `expectedOffset` must equal `actual` from `actualOffset`.
    struct Comparison {
        QString expected;
        qint64 expectedOffset;
        QString actual;
        qint64 actualOffset;
        qint64 length;
    };
    enum class Outcome { Success, ParameterError, SleSuccess };
    // A board's flash mirror as the jobs several families share see it.
    struct Mirror {
        QString path;
        qint64 size;
        uint32_t base;          // the address of its first byte
        qint64 unchosenOffset;  // where the image "-onlyburn:" leaves out would go; -1: none
    };

    bool Prepare();
    void PrepareWifi();
    void PrepareSerialLibrary();
    void PrepareJLink();
    void PrepareUsbDfu();
    void PrepareSle();
    void PrepareNetworkBoot();
    void PrepareMcu();
    void PrepareComDfu();
    // The jobs several families share, on `image` burnt at `imageOffset` of the mirror: the burn, a
    // read-back that only reads, erase all, "-onlyburn:" naming the image. False for any other job.
    bool ExpectSharedJob(const Mirror& mirror, const QString& image, qint64 imageOffset);
    // A loader, app.bin of `imageType` and, for "-onlyburn:", nv.bin where the mirror says.
    QList<Image> FamilyImages(uint32_t loaderAddress, int loaderSize, int imageType, const Mirror& mirror) const;

    // A flash mirror filled with bytes before the run (`patch` at `patchOffset`), so that what the run
    // leaves alone is known; the same bytes go to "<flash>.before".
    void Prefill(const QString& flash, qint64 size, const QByteArray& patch = QByteArray(), qint64 patchOffset = 0);
    // The file of `size` erased bytes (0xFF) the erased ranges are compared with.
    QString ErasedFile(qint64 size);
    void ExpectImage(const QString& image, const QString& flash, qint64 offset);
    void ExpectSame(const QString& expected, qint64 expectedOffset, const QString& actual, qint64 actualOffset,
                    qint64 length);
    void ExpectText(const QString& text) { texts_.append(text); }
    // Whole mirror as before the run: a job that leaves the flash alone.
    void ExpectUntouched(const QString& flash);
    QString OutcomeProblem(const QByteArray& out) const;
    QString ComparisonProblem(const Comparison& c) const;

    int id_;
    QString name_;
    Job job_;
    QList<Comparison> comparisons_;
    QStringList texts_;
    QList<QPair<QString, QByteArray>> fileTexts_;  // a file the run's board writes, and what it must hold
    int status_ = 0;
    Outcome outcome_ = Outcome::Success;
};

}  // namespace routetable
