#pragma once

#include "io/CThreadImportIcons.h"
#include "io/CWidgetImportIcon.h"
#include "ui_dlgImpFiles.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>

class CDataIcon;
class CDataIconList;

// The modal progress dialog of an import of chosen files. Whenever its loop ends, and again when
// it is destroyed, it stops the worker and waits for it, so the destination is settled before
// anyone reads it.
class CDlgImportFiles : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgImportFiles(QWidget* parent);
    ~CDlgImportFiles() override;

    // Imports the files and folders in the dialog, whose worker does the reading; the worker's
    // report of the run, when asked for, says what could not be read, and details every file of
    // it that the report leaves out.
    static bool ImportFromFileList(QStringList paths, bool includeSubDirs, unsigned long long maxBytes,
                                   QStringList nameFilters, CDataIconList* destination, int* count,
                                   QWidget* parent, QString* report = nullptr, QString* details = nullptr);

    void done(int result) override;

    CThreadImportIcons worker;

public slots:
    void on_btnCancel_clicked();
    void start();
    void workBegin();
    void workProgress(int foundFiles, int foundIcons, QString currFileName, CDataIcon* icon);
    void workFinal(bool hasError = false, QString errorMsg = QString());
    void workAbort();

private:
    void AcceptWhileShown();

    Ui_dlgImpFiles ui;
    CWidgetImportIcon* iconWidget;
};
