/*
 * Fills the window from its generated form and sets its size, flags and version text once, in the
 * constructor.
 */
#include "mainwindow/aboutdlg.h"

#include "ui_aboutdlg.h"

namespace BurnDlg {

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent), ui(std::make_unique<::Ui::AboutWindow>())
{
    ui->setupUi(this);
    setFixedSize(480, 240);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    setAutoFillBackground(true);
    ui->labelVersion->setText(tr("Product: ") + QLatin1String(kProductVersion) + tr(", Built: ") +
                              QLatin1String(kProductBuildDate));
    connect(ui->buttonOK, &QPushButton::clicked, this, &QWidget::close);
}

// Defined here because the unique_ptr needs the complete form class to delete it, and the header
// only declares that class.
AboutWindow::~AboutWindow() = default;

}  // namespace BurnDlg
