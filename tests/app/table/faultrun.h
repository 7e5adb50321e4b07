#pragma once
// One row of the fault table: the built program as a process against its family's simulated board with
// one fault injected (the board simulator on a pseudo-terminal for the Wi-Fi family and the serial
// stage of COM-then-DFU, a bench of the simulated services for the burn library, USB DFU and SLE boards,
// the fake J-Link commander), in a folder of its own. Every board that keeps a flash starts as a used
// one, its flash holding old bytes, so an image written where its board did not erase it shows. The
// run's verdict checks the exit status, that exactly one outcome block is printed and that it is the one
// the status calls for and ends the output, that no success text appears in a failed run, that every
// image the output reports written is in the flash mirror (every image, when the row expects the
// program to recover), and that the run ended within the bound README gives the step.
#include "familyrun.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>

namespace faulttable {

// How many rows run side by side.
constexpr int kParallelRuns = 8;

// What the run asks for besides the burn.
enum class Job {
    Burn,         // the images of the package
    ReadBack,     // -export (after the burn in the Wi-Fi family, instead of it in the others)
    EraseAll,     // -onlyeraseall
    HashCheck,    // -checkhash after the burn
    EfuseRead,    // -readefuse after the burn
    VersionRead,  // -version after the burn (chip type 7 with its version area configured)
    Reset,        // -reset after the burn
};

struct FaultRow {
    const char* family;  // wifi, serlib, netboot, mcu, dfu, comdfu, jlink, sle
    const char* kind;    // silent, refused, wrong reply, bad CRC, unplugged, stalled, gone for good, ...
    const char* step;    // where it strikes: connect, loader, first block, ..., erase, hash check
    // The simulator's fault. COM-then-DFU: "serial:" (board simulator) or "usb:" (bench) in front; SLE:
    // "dongle:" or "board:" ("address:" names an address no board has); J-Link: the commander's fault.
    QString fault;
    Job job;
    int status;   // the exit status README names for it; 0: the program recovers
    int boundMs;  // README's time-outs and retries for the step: the run must end within them
    // The family's own variant: the chip type when not the family's usual one, or extra arguments.
    int chipType = 0;
    QStringList extraArgs = {};
    // The images the run burns in place of the family's usual ones, as a package of an encoder of the
    // tests' own (which writes what the program's writer refuses); one image of a negative type is a
    // plain file instead.
    QList<programrun::PackageImage> images = {};
    // A line the output must hold: the reason it gives for the failure (empty: not checked).
    QByteArray said = {};
};

class FaultRun : public familyrun::FamilyRun {
public:
    explicit FaultRun(const FaultRow& row);

    bool Start() override;
    QString Verdict() override;
    QString Label() const override;

    // The time a row may take beyond its bound: the program's start, the simulators' and a loaded
    // machine under the sanitizers. It counts from the fault where the board simulator's journal says
    // when it struck, else from the program's start.
    static int SlackMs(int boundMs);
    // How long a run may take on a loaded machine to reach its fault, beyond the slack: the burn
    // before it. Only a run past it all is stopped as hung.
    static constexpr int kReachFaultMs = 90000;

protected:
    // What a row of a table built on this one checks beyond the fault table's verdict, given the run's
    // output; empty when all is well.
    virtual QStringList MoreProblems(const QByteArray& out) const
    {
        Q_UNUSED(out);
        return {};
    }
    // False when the run's standard output is not all in its output (a reader took part of it): the
    // outcome block is then not looked for.
    virtual bool OutputWhole() const { return true; }
    // Sets up the row's board, its files and the program's arguments (args_), for Start() to launch;
    // false (with a failure) when it cannot.
    bool Prepare();

private:
    // Where an image that the output reports written must stand, and the text that reports it.
    struct Placed {
        QString image;   // the image file
        QString flash;   // the mirror it goes to
        qint64 offset;
        QByteArray claim;  // the output's words for "this image is written" (empty: the family says none)
    };

    // The firmware file of the run: the package of `usual`, or of the row's own images.
    QString PackageOf(const QList<Image>& usual);
    // A board's flash size: `least`, doubled until the row's own images fit.
    qint64 FlashSizeFor(qint64 least) const;
    void PrepareWifi();
    void PrepareSerialLibrary();
    void PrepareNetworkBoot();
    void PrepareMcu();
    void PrepareUsbDfu();
    void PrepareComDfu();
    void PrepareJLink();
    void PrepareSle();
    // The read-back target with known old bytes: a failed read-back must leave them.
    QString ReadBackTarget();

    void Place(const QString& image, const QString& flash, qint64 offset, const QByteArray& claim = QByteArray());
    // The fault without its part prefix ("usb:..." on a COM-then-DFU row), empty when it is the other part's.
    QString FaultFor(const char* part) const;

    QString OutcomeProblem(const QByteArray& out) const;
    QString WrittenProblem(const QByteArray& out) const;
    QString ReadBackProblem() const;

    FaultRow row_;
    int chipType_;
    QList<Placed> placed_;
    // The read-back: the target, its bytes before the run, and where its range lies in the mirror.
    QString readBackTarget_;
    QString readBackFlash_;
    qint64 readBackOffset_ = 0;
    qint64 readBackLength_ = 0;
    bool sleOutcome_ = false;  // the SLE upgrade closes with its own line
};

}  // namespace faulttable
