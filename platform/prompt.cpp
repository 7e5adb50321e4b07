/*
 * Shows messages and file dialogs through whichever prompt service is in force. The free functions
 * build a PromptRequest and hand it to Prompt(), which picks an injected service first and
 * otherwise goes by the mode. The Qt service itself falls back to console behaviour when widgets
 * cannot be used, so GUI mode does not guarantee a dialog. The injected pointer and the mode are
 * atomics read on each Prompt() call, so a change takes effect at the next call.
 */
#include "platform/prompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

QMessageBox::Icon ToQtIcon(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Information: return QMessageBox::Information;
    case PromptIcon::Warning: return QMessageBox::Warning;
    case PromptIcon::Critical: return QMessageBox::Critical;
    case PromptIcon::Question: return QMessageBox::Question;
    case PromptIcon::NoIcon: break;
    }
    return QMessageBox::NoIcon;
}

// An empty button list stands for a single OK, so index 0 exists in both built-in services.
QStringList ButtonsOf(const PromptRequest& r)
{
    return r.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : r.buttons;
}

// Qt widgets need a QApplication and its own thread. The cast gives null for a missing application
// or a plain QCoreApplication, and the short circuit then keeps the thread check from using a null
// instance.
bool CanShowWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Qt separates the patterns of one filter with blanks only: "Burn Files(*.txt;*.ini)" would match
// nothing but names holding a ';'.
QString QtFilter(const QString& filter)
{
    // The last '(' starts the patterns, so a name may hold parentheses itself. In "Burn
    // Files(*.txt;*.ini)" it is at 10, and only the text from there on changes, to "(*.txt
    // *.ini)". Text that does not end in ')' is returned unchanged.
    const int open = filter.lastIndexOf(QLatin1Char('('));
    if (open < 0 || !filter.endsWith(QLatin1Char(')'))) {
        return filter;
    }
    QString patterns = filter.mid(open);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    return filter.left(open) + patterns;
}

// Splitting at ";;" has to come before QtFilter replaces single semicolons, or the boundaries
// between filters would be lost. "A(*.a;*.b);;B(*.*)" gives "A(*.a *.b)" and "B(*.*)".
QStringList QtFilters(const QString& filter)
{
    QStringList filters;
    for (const QString& one : filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
        filters.append(QtFilter(one));
    }
    return filters;
}

// Answers without waiting for anyone: messages go to stderr, and the file dialogs return empty
// results, which callers read as cancelled.
class ConsolePrompt : public IPromptService {
public:
    int Message(const PromptRequest& r) override
    {
        const QStringList buttons = ButtonsOf(r);
        // An index outside the button list falls back to 0: with two buttons, a default of 5
        // answers 0.
        const int answer = (r.defaultButton >= 0 && r.defaultButton < buttons.size()) ? r.defaultButton : 0;
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(r.title), qUtf8Printable(r.text));
        std::fflush(stderr);
        return answer;
    }
    QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QStringList OpenFileNames(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&, const SaveFileOptions&) override
    {
        return {};
    }
    QString ExistingDirectory(QWidget*, const QString&, const QString&) override { return {}; }
};

// Uses Qt dialogs where CanShowWidgets allows; elsewhere messages go to the console member and
// file dialogs return empty, as if cancelled.
class QtPrompt : public IPromptService {
public:
    int Message(const PromptRequest& r) override
    {
        if (!CanShowWidgets()) {
            return console.Message(r);
        }
        QMessageBox box(ToQtIcon(r.icon), r.title, r.text, QMessageBox::NoButton, r.parent);
        const QStringList buttons = ButtonsOf(r);
        QList<QAbstractButton*> made;
        for (int i = 0; i < buttons.size(); ++i) {
            // Qt takes a sole reject-role button as the escape button, so with two buttons Escape
            // answers 1.
            const auto role = (i == 0) ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
            made.append(box.addButton(buttons.at(i), role));
        }
        if (r.defaultButton >= 0 && r.defaultButton < made.size()) {
            box.setDefaultButton(qobject_cast<QPushButton*>(made.at(r.defaultButton)));
        }
        box.exec();
        // Buttons were added to the list in request order, so the index matches the request
        // however the platform lays them out. A clicked button that is null or not in the list
        // gives -1.
        return made.indexOf(box.clickedButton());
    }
    QString OpenFileName(QWidget* p, const QString& c, const QString& d, const QString& f) override
    {
        return CanShowWidgets() ? QFileDialog::getOpenFileName(p, c, d, QtFilters(f).join(QStringLiteral(";;")))
                                : QString();
    }
    QStringList OpenFileNames(QWidget* p, const QString& c, const QString& d, const QString& f) override
    {
        return CanShowWidgets() ? QFileDialog::getOpenFileNames(p, c, d, QtFilters(f).join(QStringLiteral(";;")))
                                : QStringList();
    }
    QString SaveFileName(QWidget* p, const QString& c, const QString& d, const QString& f,
                         const SaveFileOptions& o) override
    {
        if (!CanShowWidgets()) {
            return {};
        }
        QStringList filters = QtFilters(f);
        // The selected filter goes through the same conversion as the list; otherwise
        // "Text(*.a;*.b)" would not match its converted twin and would be added a second time.
        QString selected = QtFilter(o.selectedFilter);
        if (!selected.isEmpty() && !filters.contains(selected)) {
            filters.append(selected);
        }
        QFileDialog::Options options;
        if (!o.confirmOverwrite) {
            options |= QFileDialog::DontConfirmOverwrite;
        }
        // A null pointer leaves the first choice of filter to the dialog. Qt may write the user's
        // choice into the local string, but it is not passed back to the caller.
        return QFileDialog::getSaveFileName(p, c, d, filters.join(QStringLiteral(";;")),
                                            selected.isEmpty() ? nullptr : &selected, options);
    }
    QString ExistingDirectory(QWidget* p, const QString& c, const QString& d) override
    {
        return CanShowWidgets() ? QFileDialog::getExistingDirectory(p, c, d) : QString();
    }

private:
    ConsolePrompt console;
};

std::atomic<IPromptService*> g_injected{nullptr};
std::atomic<PromptMode> g_mode{PromptMode::Gui};

}  // namespace

// An injected service wins over the mode. The reference is returned without a lock, so an injected
// object must outlive every call still using it, even after SetPrompt has replaced it.
IPromptService& Prompt()
{
    if (IPromptService* s = g_injected.load()) {
        return *s;
    }
    static QtPrompt qtPrompt;
    static ConsolePrompt consolePrompt;
    if (g_mode.load() == PromptMode::Console) {
        return consolePrompt;
    }
    return qtPrompt;
}

void SetPrompt(IPromptService* service) { g_injected.store(service); }
void SetPromptMode(PromptMode mode) { g_mode.store(mode); }
PromptMode GetPromptMode() { return g_mode.load(); }

// The button list stays empty, which the built-in services turn into one OK. The answer is
// ignored, since there is nothing to choose.
static void OneButton(PromptIcon icon, QWidget* parent, const QString& title, const QString& text)
{
    PromptRequest r;
    r.icon = icon;
    r.title = title;
    r.text = text;
    r.parent = parent;
    Prompt().Message(r);
}

void Information(QWidget* parent, const QString& title, const QString& text)
{
    OneButton(PromptIcon::Information, parent, title, text);
}
void Warning(QWidget* parent, const QString& title, const QString& text)
{
    OneButton(PromptIcon::Warning, parent, title, text);
}
void Critical(QWidget* parent, const QString& title, const QString& text)
{
    OneButton(PromptIcon::Critical, parent, title, text);
}

// The order of the two texts matters, because index 0 means consent. defaultButton stays 0, so
// yesText is also the preselected button and the console answer. A result of -1 counts as no.
bool Question(QWidget* parent, const QString& title, const QString& text, const QString& yesText,
              const QString& noText)
{
    PromptRequest r;
    r.icon = PromptIcon::Question;
    r.title = title;
    r.text = text;
    r.buttons = QStringList{yesText, noText};
    r.parent = parent;
    return Prompt().Message(r) == 0;
}

// The request is recorded before it is answered, so it shows up in messages even when no answer
// was queued. Queued values are returned unchecked, so a test can queue -1 for a closed box.
int ScriptedPrompt::Message(const PromptRequest& request)
{
    messages.append(request);
    return buttonAnswers.isEmpty() ? 0 : buttonAnswers.takeFirst();
}

QString ScriptedPrompt::OpenFileName(QWidget*, const QString& caption, const QString&, const QString&)
{
    fileCaptions.append(caption);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

// Each queued entry is a whole selection, so one call uses up one list, not one path.
QStringList ScriptedPrompt::OpenFileNames(QWidget*, const QString& caption, const QString&, const QString&)
{
    fileCaptions.append(caption);
    return filesAnswers.isEmpty() ? QStringList() : filesAnswers.takeFirst();
}

// Takes from the same queue as OpenFileName and ExistingDirectory, so tests must queue answers in
// the order in which the dialogs will be asked for.
QString ScriptedPrompt::SaveFileName(QWidget*, const QString& caption, const QString&, const QString&,
                                     const SaveFileOptions& options)
{
    fileCaptions.append(caption);
    saveOptions.append(options);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString ScriptedPrompt::ExistingDirectory(QWidget*, const QString& caption, const QString&)
{
    fileCaptions.append(caption);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QStringList ScriptedPrompt::Texts() const
{
    QStringList out;
    for (const PromptRequest& r : messages) {
        out.append(r.text);
    }
    return out;
}

}  // namespace platform
