// "Check COM": the prober in its own thread, its result offered, stored and loaded.
#include "multiburn/multipleburndlg.h"

#include "foundation/dataconvert.h"
#include "foundation/mythread.h"
#include "foundation/stringclass.h"
#include "multiburn/checkcom.h"
#include "multiburn/multipleburndlgforone.h"
#include "platform/prompt.h"

#include <QMessageBox>

namespace BurnDlg {
namespace {
// Runs the COM check on a thread of its own and turns the result into a question to the user. A
// click posts a start message to the prober through a queued signal; the result comes back queued
// to the window, where accepting it stores the ports and, unless the chip type is 20, reloads the
// multi-burn configuration. StartProber has to run before the first check, as comProbe is used
// without a null test, and StopProber ends both prober and thread.
constexpr int kChipWithoutPortLoad = 20;
}  // namespace

void MultipleBurnDlg::StartProber()
{
    comProbe = std::make_unique<CheckCom>();
    probeThread = new MyThreadClass::MyThread();
    comProbe->moveToThread(probeThread);
    // Queued delivery runs OnPostMessage in the prober's thread, and SlotCheckComFinished below in
    // the window's thread, where widgets may be used.
    connect(this, &MultipleBurnDlg::SignalPostMessage, comProbe.get(), &CheckCom::OnPostMessage,
            Qt::QueuedConnection);
    connect(comProbe.get(), &CheckCom::SignalFinished, this, &MultipleBurnDlg::SlotCheckComFinished,
            Qt::QueuedConnection);
    probeThread->start();
}

// F8: the prober's port and timer stop in its own thread, then the thread ends, then it goes.
void MultipleBurnDlg::StopProber()
{
    if (probeThread == nullptr) {
        return;
    }
    // This blocks until Shutdown has run, so the prober's event loop must still be turning: quit()
    // comes after it. Called from the prober's own thread, it would deadlock.
    QMetaObject::invokeMethod(comProbe.get(), &CheckCom::Shutdown, Qt::BlockingQueuedConnection);
    probeThread->quit();
    probeThread->wait();
    comProbe.reset();
    delete probeThread;
    probeThread = nullptr;
}

void MultipleBurnDlg::SlotCheckComAction()
{
    if (!form) {
        return;
    }
    // F7: one probe at a time; a click while one runs is ignored.
    if (probing) {
        return;
    }
    for (const MultipleBurnDlgForOne* station : qAsConst(stations)) {
        if (station->IsBusy() != 0) {
            const MyStringClass::StringClass texts;
            platform::Warning(nullptr, QStringLiteral("warning"), texts.busy);
            return;
        }
    }
    probing = true;
    // Set before the start message is posted, so the path is there when the prober handles that
    // message.
    comProbe->SetConfigPath(GetProductConfigPath(settings.chipType));
    emit SignalPostMessage(CheckCom::kStartMessage, 0, 0);
    probeWaitBox = std::make_unique<QMessageBox>();
    probeWaitBox->setText(tr("Check COM..., please wait"));
    probeWaitBox->setModal(false);
    probeWaitBox->show();
}

void MultipleBurnDlg::CloseProbeWaitBox()
{
    if (probeWaitBox) {
        probeWaitBox->close();
        probeWaitBox.reset();
    }
}

void MultipleBurnDlg::SlotCheckComFinished(const QString& resultText, bool noPorts)
{
    CloseProbeWaitBox();
    const MyStringClass::StringClass texts;
    if (noPorts) {
        platform::Warning(nullptr, QString(), texts.noValidCom);
    }
    platform::PromptRequest request;
    request.icon = platform::PromptIcon::Information;
    request.title = texts.information;
    request.text = tr("Check finish, the result is as follows, whether to replace:") + resultText;
    request.buttons = QStringList{texts.ok, texts.cancel};
    const int answer = platform::Prompt().Message(request);
    // Cleared only once the question is answered, so a click while it is open starts no second
    // probe.
    probing = false;
    // F7: closing the box is no consent.
    if (answer == 1 || answer < 0) {
        comProbe->SetApplied(false);
        return;
    }
    // An accepted but empty result has nothing to store: the saved ports stay as they were.
    if (resultText.isEmpty()) {
        return;
    }
    comProbe->SetApplied(true);
    comProbe->SaveComDisposition();
    if (comProbe->IsApplied() && settings.chipType != kChipWithoutPortLoad) {
        LoadMultiBurnConfig();
    }
}

}  // namespace BurnDlg
