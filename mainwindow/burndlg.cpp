// The base window's life: construction, the controller it makes, close and destruction.
#include "mainwindow/burndlg.h"

#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "mainwindow/aboutdlg.h"
#include "mainwindow/diaglogcomsetting.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QMenu>
#include <QSettings>

#include <cstdlib>
#include <cstring>

namespace BurnDlg {

BurnDlg::BurnDlg(QWidget* parent) : QMainWindow(parent)
{
    // The actions and the menu live as long as the window; subclasses place the menu in their menu bar.
    actionEnglish = new QAction(QStringLiteral("English"), this);
    actionChinese = new QAction(QString::fromUtf8("中文"), this);
    languageMenu = new QMenu(stringClass.language, this);

    platform::RegisterWinMetaTypes();

    const QSettings table(GetChipTypeTablePath(), QSettings::IniFormat);
    const bool english = table.value(QLatin1String(kTranslateKey), 0).toInt() == 0;
    // Only the language in use is checkable, so it shows as the checked one.
    actionEnglish->setCheckable(english);
    actionEnglish->setChecked(english);
    actionChinese->setCheckable(!english);
    actionChinese->setChecked(!english);
    actionEnglish->setEnabled(true);
    actionChinese->setEnabled(true);
    languageMenu->addAction(actionEnglish);
    languageMenu->addAction(actionChinese);
    connect(actionEnglish, &QAction::triggered, this, &BurnDlg::SlotSetEnglish);
    connect(actionChinese, &QAction::triggered, this, &BurnDlg::SlotSetChinese);

    mainBurnCtrl = nullptr;
    secondBurnCtrl = nullptr;
    LoadCurrentChipType();

    aboutWindow = new AboutWindow(nullptr);
}

BurnDlg::~BurnDlg()
{
    if (burnCtrl != nullptr) {
        burnCtrl->ClosePort();
        if (mainBurnCtrl == burnCtrl) {
            mainBurnCtrl = nullptr;
        }
        if (secondBurnCtrl == burnCtrl) {
            secondBurnCtrl = nullptr;
        }
        delete burnCtrl;
        burnCtrl = nullptr;
    }
    if (secondBurnCtrl == mainBurnCtrl) {
        secondBurnCtrl = nullptr;
    }
    delete mainBurnCtrl;
    mainBurnCtrl = nullptr;
    delete secondBurnCtrl;
    secondBurnCtrl = nullptr;
    delete comSettingDlg.data();
    delete multipleBurnDlg.data();
    delete aboutWindow.data();
    ReleaseMemoryImage();
}

void BurnDlg::CreateBurnCtrl()
{
    if (mainBurnCtrl != nullptr) {
        return;
    }
    mainBurnCtrl = BurnCtrlFactory().CreateBurnCtrl(chipType);
    burnCtrl = mainBurnCtrl;
    if (mainBurnCtrl != nullptr) {
        mainBurnCtrl->SetBurnDlg(this);
    } else {
        qWarning().noquote() << UnsupportedChipTypeText(chipType);
    }
}

void BurnDlg::closeEvent(QCloseEvent* event)
{
    if (burnCtrl != nullptr) {
        burnCtrl->WriteLogText(QStringLiteral("Tool exited."));
        burnCtrl->CloseLogFile();
    }
    if (event != nullptr) {
        event->accept();
    }
}

void BurnDlg::ReleaseMemoryImage()
{
    if (memoryImage.data != nullptr) {
        // The decrypted package never leaves memory in clear; do not leave it in freed memory either.
        std::memset(memoryImage.data, 0, memoryImage.length);
        std::free(memoryImage.data);
    }
    memoryImage.data = nullptr;
    memoryImage.length = 0;
}

}  // namespace BurnDlg
