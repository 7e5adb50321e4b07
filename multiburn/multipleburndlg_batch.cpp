// The stations' results counted in batches, the figures and the batch clock.
#include "multiburn/multipleburndlg.h"

#include "ui_multipleburndlg.h"

#include "foundation/dfuclaims.h"
#include "multiburn/multipleburndlgforone.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

namespace BurnDlg {
namespace {
constexpr uint kResultKind = 3;
constexpr int kClockIntervalMs = 200;
}  // namespace

// Qt's sender() is meaningful only while a signal is being delivered, so code that already knows
// the station's index calls OnStationNotify directly.
void MultipleBurnDlg::SlotNotifyState(uint kind, uint value)
{
    // The counting is per station: the sender tells which one reported.
    OnStationNotify(stations.indexOf(qobject_cast<MultipleBurnDlgForOne*>(sender())), kind, value);
}

void MultipleBurnDlg::OnStationNotify(int station, uint kind, uint value)
{
    if (!form) {
        return;
    }
    // Results that arrive while the line is disconnected are not counted, and other kinds never
    // reach the counter.
    if (kind == kResultKind && stationsConnected) {
        batch.OnResult(station, value);
        ShowBatchFigures();
    }
    // Outside the result test, so a batch still due is reported on a notification of any kind.
    ReportEndedBatches();
}

void MultipleBurnDlg::SlotConsumedTimeOut()
{
    if (!form) {
        return;
    }
    DateTimeStamp now;
    now.SetNow();
    DateTimeStamp elapsed;
    // Measured from the batch's start instead of adding 200 ms per tick, so late or missed ticks
    // cause no drift.
    elapsed.FromMilliseconds(now.ToMilliseconds() - batchStartTime.ToMilliseconds());
    form->lineEditTime->setText(FormatElapsed(elapsed, false));
}

void MultipleBurnDlg::StartClock()
{
    // A running clock keeps its timer: start() restarts the interval, and the new start time sets
    // the elapsed time back to zero.
    if (!elapsedTimer) {
        elapsedTimer = std::make_unique<QTimer>();
        elapsedTimer->setTimerType(Qt::PreciseTimer);
        elapsedTimer->setInterval(kClockIntervalMs);
        connect(elapsedTimer.get(), &QTimer::timeout, this, &MultipleBurnDlg::SlotConsumedTimeOut);
    }
    elapsedTimer->start();
    batchStartTime.SetNow();
}

void MultipleBurnDlg::StopClock()
{
    // The time field is not touched, so the last time shown stays readable after the batch.
    if (elapsedTimer) {
        elapsedTimer->stop();
        elapsedTimer.reset();
    }
}

int MultipleBurnDlg::Count() const { return stations.size(); }
int MultipleBurnDlg::GetResult(int station) const { return stations.at(station)->GetResult(); }
void MultipleBurnDlg::ShowResult(int station) { stations.at(station)->ShowResult(); }
void MultipleBurnDlg::ShowResultIfStarted(int station) { stations.at(station)->ShowResultIfStarted(); }
void MultipleBurnDlg::SetResult(int station, int code) { stations.at(station)->SetResult(code); }
void MultipleBurnDlg::SetResultIfStarted(int station, int code) { stations.at(station)->SetResultIfStarted(code); }

// True means the station has a controller and the change was passed on, not that its result was
// equal to `from`.
bool MultipleBurnDlg::SetResultFromAToB(int station, int from, int to)
{
    MultipleBurnDlgForOne* one = stations.at(station);
    if (one->Controller() == nullptr) {
        return false;
    }
    one->SetResultFromAToB(from, to);
    return true;
}

bool MultipleBurnDlg::SetResultFromAToBIfStarted(int station, int from, int to)
{
    MultipleBurnDlgForOne* one = stations.at(station);
    if (!one->IsStarted()) {
        return false;
    }
    one->SetResultFromAToBIfStarted(from, to);
    return true;
}

// The leading :: picks the global function; without it this method would call itself without end.
void MultipleBurnDlg::ClearDfuDeviceClaims() { ::ClearDfuDeviceClaims(); }

void MultipleBurnDlg::ScheduleUsbFinalEnd(int delayMs, unsigned int generation)
{
    // With the window as context, Qt drops the pending call if the window is destroyed first. The
    // generation goes back to the counter unchanged.
    QTimer::singleShot(delayMs, this, [this, generation] {
        batch.ContinueUsbFinalEnd(generation);
        ShowBatchFigures();
    });
}

void MultipleBurnDlg::ScheduleMarkRetry(int delayMs, unsigned int generation)
{
    QTimer::singleShot(delayMs, this, [this, generation] {
        // A "Disconnect all" during the delay makes the retry void.
        if (!stationsConnected) {
            return;
        }
        batch.RetryMarks(generation);
        ShowBatchFigures();
        // Reported here too, as a batch that falls due in this call may have no further
        // notification to follow it.
        ReportEndedBatches();
    });
}

void MultipleBurnDlg::ScheduleEmptyPlaceCheck(int delayMs, unsigned int generation, unsigned int ticket)
{
    QTimer::singleShot(delayMs, this, [this, generation, ticket] {
        if (!stationsConnected) {
            return;
        }
        batch.CheckEmptyPlace(generation, ticket);
        ShowBatchFigures();
        ReportEndedBatches();
    });
}

void MultipleBurnDlg::Debug(const QString& text)
{
    qDebug().noquote() << text;
}

}  // namespace BurnDlg
