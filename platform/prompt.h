#pragma once
// Message boxes and file dialogs go through one service: Qt dialogs in GUI mode, printed text with the
// box's default answer in command-line mode, scripted answers in tests.
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace platform {

enum class PromptIcon { NoIcon, Information, Warning, Critical, Question };

// What a save dialog needs besides its caption, folder and filter.
struct SaveFileOptions {
    // The filter shown when the dialog opens; one that the filter list lacks is added to it.
    QString selectedFilter;
    // Qt's own "replace the existing file?" question. Off where the caller asks its own, so the user
    // is never asked twice.
    bool confirmOverwrite = true;
};

struct PromptRequest {
    PromptIcon icon = PromptIcon::Information;
    QString title;
    QString text;
    QStringList buttons;    // button texts, left to right; empty means one "OK"
    int defaultButton = 0;  // index answered in command-line mode
    QWidget* parent = nullptr;
};

// File dialog filters are written as "Name(*.a;*.b);;Other(*.*)"; within one filter the patterns may be
// separated by ';' or by blanks.
class IPromptService {
public:
    virtual ~IPromptService() = default;
    // Returns the index of the chosen button, or -1 when the box was closed without a choice.
    virtual int Message(const PromptRequest& request) = 0;
    // Empty text when cancelled.
    virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QStringList OpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter) = 0;
    virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter, const SaveFileOptions& options) = 0;
    virtual QString ExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) = 0;
};

enum class PromptMode { Gui, Console };

// The service in force: the injected one, else Qt dialogs (GUI mode) or console printing.
IPromptService& Prompt();
// nullptr restores the built-in service. The caller keeps ownership.
void SetPrompt(IPromptService* service);
void SetPromptMode(PromptMode mode);
PromptMode GetPromptMode();

// Shorthands with one OK button.
void Information(QWidget* parent, const QString& title, const QString& text);
void Warning(QWidget* parent, const QString& title, const QString& text);
void Critical(QWidget* parent, const QString& title, const QString& text);
// Two buttons; true when the first (consent) was chosen. Command-line mode consents.
bool Question(QWidget* parent, const QString& title, const QString& text, const QString& yesText,
              const QString& noText);

// Test double: records every request and answers from queues (default: button 0, empty paths).
class ScriptedPrompt : public IPromptService {
public:
    QList<PromptRequest> messages;
    QList<int> buttonAnswers;
    QStringList fileAnswers;        // answers OpenFileName, SaveFileName and ExistingDirectory in order
    QList<QStringList> filesAnswers;  // answers OpenFileNames
    QStringList fileCaptions;       // captions of the file dialogs asked for
    QList<SaveFileOptions> saveOptions;  // options of the save dialogs asked for, in order

    int Message(const PromptRequest& request) override;
    QString OpenFileName(QWidget*, const QString& caption, const QString&, const QString&) override;
    QStringList OpenFileNames(QWidget*, const QString& caption, const QString&, const QString&) override;
    QString SaveFileName(QWidget*, const QString& caption, const QString&, const QString&,
                         const SaveFileOptions& options) override;
    QString ExistingDirectory(QWidget*, const QString& caption, const QString&) override;

    QStringList Texts() const;
};

// Installs a ScriptedPrompt for the lifetime of the guard.
class ScopedPrompt {
public:
    explicit ScopedPrompt(IPromptService* service) { SetPrompt(service); }
    ~ScopedPrompt() { SetPrompt(nullptr); }
    ScopedPrompt(const ScopedPrompt&) = delete;
    ScopedPrompt& operator=(const ScopedPrompt&) = delete;
};

}  // namespace platform
