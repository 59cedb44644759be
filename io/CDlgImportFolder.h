#pragma once

#include "io/CServiceIcon.h"
#include "io/CThreadImportIcons.h"
#include "io/CWidgetImportIcon.h"
#include "model/CDataIconList.h"
#include "ui_dlgImpFolder.h"

#include <QDialog>
#include <QPoint>
#include <QString>

class CDataIcon;
class QListWidgetItem;
class QWidget;

// The modal dialog of a folder scan: the folder, the kinds of file to look for and two limits,
// remembered between runs. One dialog performs at most one scan, and every end of it closes
// the dialog. The icons found reach the caller's list on the GUI thread, once the worker has
// finished.
class CDlgImportFolder : public QDialog
{
    Q_OBJECT
public:
    CDlgImportFolder(CDataIconList* destination, QWidget* parent);
    ~CDlgImportFolder() override;

    void done(int result) override;

    // Read-only, for those who watch the scan.
    CThreadImportIcons const& Worker() const { return worker; }

public slots:
    void on_btnStart_clicked();
    void on_btnCancel_clicked();
    void on_btnBrow_clicked();
    void listTypesCustomContextMenuRequested(const QPoint& pos);
    void workBegin();
    void workProgress(int foundFiles, int foundIcons, QString currFileName, CDataIcon* icon);
    void workFinal(bool hasError = false, QString errorMsg = QString());
    void workAbort();

private:
    void FillKinds();
    void FillLimits();
    void StartScan();
    void DeliverIcons();
    void CloseWhileShown(int result);
    static CServiceIcon::_Ext KindOf(QListWidgetItem const* item);

    Ui_dlgImpFolder ui;
    CDataIconList* destination;
    CThreadImportIcons worker;
    CWidgetImportIcon* iconWidget;
    // The worker's end of the hand-over: it fills this list on its own thread, and the dialog
    // moves the icons on to the destination after waiting for it.
    CDataIconList received;
};
