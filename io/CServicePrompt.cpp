/*
 * Routes every modal prompt through one shared responder when one is set, and otherwise through
 * the real Qt dialog. Each public method checks responder() first. With a responder, it builds a
 * Request with MakeRequest, fills in the fields for its kind, calls Respond and maps the Answer
 * back to what the toolkit call would return. SetResponder changes the one function-local static
 * that every call reads. ListLines and IsCutShort use the same threshold to split a long list
 * between the message text and its details.
 */
#include "io/CServicePrompt.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>

// Passing an empty std::function resets the responder, so later calls fall back to the toolkit
// dialogs.
void CServicePrompt::SetResponder(Responder responder)
{
    CServicePrompt::responder() = std::move(responder);
}

// A function-local static, created on first use; every method of the class shares this single
// instance.
CServicePrompt::Responder& CServicePrompt::responder()
{
    static Responder current;
    return current;
}

// Calls the responder without checking it, so callers must test responder() first: an empty
// std::function throws std::bad_function_call when called.
CServicePrompt::Answer CServicePrompt::Respond(Request const& request)
{
    return responder()(request);
}

// Fills only the fields shared by every kind; the rest keep Request's defaults, such as buttons Ok
// and confirmOverwrite true.
CServicePrompt::Request CServicePrompt::MakeRequest(Kind kind, QWidget* parent,
                                                    QString const& title, QString const& text)
{
    Request request;
    request.kind = kind;
    request.parent = parent;
    request.title = title;
    request.text = text;
    return request;
}

// File dialogs have no title, so the caption goes in text. The caller's selectedFilter is only
// overwritten when the answer names a filter, so an empty answer leaves it as it was.
CServicePrompt::Answer CServicePrompt::RespondToFileDialog(Kind kind, QWidget* parent,
                                                           QString const& caption,
                                                           QString const& directory,
                                                           QString const& filter,
                                                           QString* selectedFilter,
                                                           QString const& defaultSuffix,
                                                           bool confirmOverwrite)
{
    Request request = MakeRequest(kind, parent, QString(), caption);
    request.directory = directory;
    request.filter = filter;
    request.defaultSuffix = defaultSuffix;
    request.confirmOverwrite = confirmOverwrite;
    Answer const answer = Respond(request);
    if (selectedFilter && !answer.selectedFilter.isEmpty())
        *selectedFilter = answer.selectedFilter;
    return answer;
}

// No paths means cancelled, which becomes an empty string, as QFileDialog returns on cancel.
QString CServicePrompt::FirstPath(Answer const& answer)
{
    return answer.paths.isEmpty() ? QString() : answer.paths.first();
}

QMessageBox::StandardButton CServicePrompt::Ask(Kind kind, QWidget* parent, QString const& title,
                                                QString const& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton,
                                                QString const& details)
{
    if (responder()) {
        Request request = MakeRequest(kind, parent, title, text);
        request.buttons = buttons;
        request.defaultButton = defaultButton;
        request.details = details;
        return Respond(request).button;
    }
    return ShowMessageBox(kind, parent, title, text, buttons, defaultButton, details);
}

QMessageBox::StandardButton CServicePrompt::ShowMessageBox(Kind kind, QWidget* parent,
                                                           QString const& title,
                                                           QString const& text,
                                                           QMessageBox::StandardButtons buttons,
                                                           QMessageBox::StandardButton defaultButton,
                                                           QString const& details)
{
    static QMessageBox::Icon const icons[] = {QMessageBox::Question, QMessageBox::Information,
                                              QMessageBox::Warning, QMessageBox::Critical};
    // Question through Critical are enum values 0 to 3, in the table's order; for example, Warning
    // (2) picks icons[2]. Any later kind falls back to Information.
    QMessageBox box(kind <= Critical ? icons[kind] : QMessageBox::Information, title, text,
                    buttons, parent);
    // Texts may carry words from files or a server reply: never let them be taken as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    // What the text leaves out of a long list; the box shows it as plain text.
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
    // Maps the button that closed the box back to its StandardButton value.
    return box.standardButton(box.clickedButton());
}

QString CServicePrompt::GetOpenFileName(QWidget* parent, QString const& caption,
                                        QString const& directory, QString const& filter,
                                        QString* selectedFilter)
{
    if (!responder())
        return QFileDialog::getOpenFileName(parent, caption, directory, filter, selectedFilter);
    return FirstPath(
        RespondToFileDialog(OpenFileName, parent, caption, directory, filter, selectedFilter));
}

QStringList CServicePrompt::GetOpenFileNames(QWidget* parent, QString const& caption,
                                             QString const& directory, QString const& filter,
                                             QString* selectedFilter)
{
    if (!responder())
        return QFileDialog::getOpenFileNames(parent, caption, directory, filter, selectedFilter);
    return RespondToFileDialog(OpenFileNames, parent, caption, directory, filter, selectedFilter)
        .paths;
}

QString CServicePrompt::GetSaveFileName(QWidget* parent, QString const& caption,
                                        QString const& directory, QString const& filter,
                                        QString* selectedFilter, QString const& defaultSuffix,
                                        bool confirmOverwrite)
{
    if (responder())
        return FirstPath(RespondToFileDialog(SaveFileName, parent, caption, directory, filter,
                                             selectedFilter, defaultSuffix, confirmOverwrite));
    // The dialog is built by hand rather than through getSaveFileName so that the default suffix
    // and the overwrite option can be set.
    QFileDialog dialog(parent, caption, directory, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    // An empty selectedFilter leaves the dialog's own first filter chosen.
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog.selectNameFilter(*selectedFilter);
    // Cancelling, or accepting with nothing selected, gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    // Hands back the filter the person ended on, which may differ from the one it started with.
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().first();
}

QString CServicePrompt::GetExistingDirectory(QWidget* parent, QString const& caption,
                                             QString const& directory)
{
    if (!responder())
        return QFileDialog::getExistingDirectory(parent, caption, directory);
    // A folder dialog has no name filter, and no filter to report.
    return FirstPath(RespondToFileDialog(ExistingDirectory, parent, caption, directory, QString(),
                                         nullptr));
}

QColor CServicePrompt::GetColor(QColor const& initial, QWidget* parent, QString const& title)
{
    if (!responder())
        return QColorDialog::getColor(initial, parent, title);
    Request request = MakeRequest(Color, parent, title, QString());
    request.color = initial;
    // An invalid colour in the answer stands for cancel, matching QColorDialog::getColor.
    return Respond(request).color;
}

int CServicePrompt::Exec(QDialog& dialog)
{
    if (!responder())
        return dialog.exec();
    // The dialog itself goes into the request so that the responder can fill its fields.
    Request request = MakeRequest(Dialog, dialog.parentWidget(), dialog.windowTitle(), QString());
    request.dialog = &dialog;
    int const result = Respond(request).result;
    // Setting the result means that dialog.result() reads as though exec() had run.
    dialog.setResult(result);
    return result;
}

QString CServicePrompt::ListLines(QStringList const& items)
{
    // Thirteen items give their first ten lines plus "and 3 more"; ten items give all ten lines
    // and no extra line.
    QStringList lines = items.mid(0, mostListLines);
    if (IsCutShort(items))
        lines += QCoreApplication::translate("CServicePrompt", "and %1 more").arg(items.size() - mostListLines);
    return lines.join(QLatin1Char('\n'));
}

bool CServicePrompt::IsCutShort(QStringList const& items)
{
    // Uses the same threshold as ListLines, so a cut-short list is exactly one that shows a "more"
    // line.
    return items.size() > mostListLines;
}
