#pragma once

#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QWidget;

// Every modal question, message box, file dialog, colour dialog and exec() of a dialog of ours
// goes through here, so that a test can answer it in place of a person. Without a responder the
// real toolkit dialog runs. Not covered, as no person answers them: the progress dialog of an
// import (CDlgImportFiles::ImportFromFileList), which its worker ends, and context menus.
class CServicePrompt
{
public:
    enum Kind {
        Question,
        Information,
        Warning,
        Critical,
        OpenFileName,
        OpenFileNames,
        SaveFileName,
        ExistingDirectory,
        Color,
        Dialog
    };

    struct Request
    {
        Kind kind = Information;
        QWidget* parent = nullptr;
        QString title;
        QString text;                   // message text, or the file dialog's caption
        QString details;                // message boxes: the text behind the box's details button
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QString directory;              // file dialogs: the folder or path they start at
        QString filter;                 // file dialogs: the name filter
        QString defaultSuffix;          // save dialogs: the suffix added to a bare name
        bool confirmOverwrite = true;   // save dialogs: whether the dialog asks before replacing
        QColor color;                   // colour dialog: the initial colour
        QDialog* dialog = nullptr;      // Dialog: the dialog that would have been executed
    };

    struct Answer
    {
        QMessageBox::StandardButton button = QMessageBox::NoButton;  // message boxes
        QStringList paths;              // file dialogs; empty means cancelled
        QString selectedFilter;
        QColor color;                   // invalid means cancelled
        int result = 0;                 // Dialog: QDialog::Accepted or QDialog::Rejected
    };

    using Responder = std::function<Answer(Request const&)>;

    // Tests only: answers every following request until reset with an empty responder.
    static void SetResponder(Responder responder);

    // details, when not empty, is shown behind the box's details button.
    static QMessageBox::StandardButton Ask(Kind kind, QWidget* parent, QString const& title,
                                           QString const& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           QMessageBox::StandardButton defaultButton
                                           = QMessageBox::NoButton,
                                           QString const& details = QString());
    static QString GetOpenFileName(QWidget* parent, QString const& caption,
                                   QString const& directory, QString const& filter,
                                   QString* selectedFilter = nullptr);
    static QStringList GetOpenFileNames(QWidget* parent, QString const& caption,
                                        QString const& directory, QString const& filter,
                                        QString* selectedFilter = nullptr);
    // The dialog asks before overwriting unless confirmOverwrite is false (a caller that changes
    // the name afterwards asks about the final name itself); defaultSuffix (without the dot) is
    // added by the dialog to a name typed without one, so that the question covers the name
    // really written.
    static QString GetSaveFileName(QWidget* parent, QString const& caption,
                                   QString const& directory, QString const& filter,
                                   QString* selectedFilter = nullptr,
                                   QString const& defaultSuffix = QString(),
                                   bool confirmOverwrite = true);
    static QString GetExistingDirectory(QWidget* parent, QString const& caption,
                                        QString const& directory);
    static QColor GetColor(QColor const& initial, QWidget* parent, QString const& title);
    static int Exec(QDialog& dialog);

    // The items of a list in a message, one a line; a long list ends after mostListLines of
    // them with a line that says how many more there are.
    static constexpr qsizetype mostListLines = 10;
    static QString ListLines(QStringList const& items);
    // Whether ListLines leaves items out, which then belong in the box's details.
    static bool IsCutShort(QStringList const& items);

private:
    static Responder& responder();
    static QMessageBox::StandardButton ShowMessageBox(Kind kind, QWidget* parent,
                                                      QString const& title, QString const& text,
                                                      QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton defaultButton,
                                                      QString const& details);
    static Answer Respond(Request const& request);
    static Request MakeRequest(Kind kind, QWidget* parent, QString const& title,
                               QString const& text);
    static Answer RespondToFileDialog(Kind kind, QWidget* parent, QString const& caption,
                                      QString const& directory, QString const& filter,
                                      QString* selectedFilter,
                                      QString const& defaultSuffix = QString(),
                                      bool confirmOverwrite = true);
    static QString FirstPath(Answer const& answer);
};
