#pragma once

#include "io/CThreadImportIcons.h"
#include "io/CWidgetImportIcon.h"
#include "ui_dlgImpFiles.h"

#include <QDialog>
#include <QString>
#include <QWidget>

class CDataIcon;

// The modal progress dialog of an import of chosen files. Whenever its loop ends, and again when
// it is destroyed, it stops the worker and waits for it, so the destination is settled before
// anyone reads it.
class CDlgImportFiles : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgImportFiles(QWidget* parent);
    ~CDlgImportFiles() override;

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
