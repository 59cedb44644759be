#pragma once

#include "CThreadImportIcons.h"
#include "ui_dlgImpFiles.h"

#include <QDialog>
#include <QString>
#include <QWidget>

class CDataIcon;
class QLabel;
class QPaintEvent;

// The modal progress dialog of an import of chosen files. Whenever its loop ends, and again when
// it is destroyed, it stops the worker and waits for it, so the destination is settled before
// anyone reads it.
class CDlgImportFiles : public QDialog
{
    Q_OBJECT
public:
    // Shows the icon found last, centred, at its 32-pixel image.
    class CIconWidget : public QWidget
    {
    public:
        explicit CIconWidget(QWidget* parent);
        void setIcon(CDataIcon* icon);
        CDataIcon* icon() const { return shown; }

    protected:
        void paintEvent(QPaintEvent* event) override;

    private:
        CDataIcon* shown;
    };

    // The progress display of both import dialogs: the file after its last separator, the
    // counts, and a reported icon in the preview, repainted at once.
    static void ShowProgress(QLabel* fileLabel, QLabel* statusLabel, CIconWidget* preview,
                             int foundFiles, int foundIcons, QString const& currFileName,
                             CDataIcon* icon);
    // A preview that fills the strip, without margins.
    static CIconWidget* FillWithPreview(QWidget* strip);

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
    void StopWorker();
    void AcceptWhileShown();
    // Text after the last slash, else after the last backslash, else the whole name.
    static QString ShortFileName(QString const& fileName);

    Ui_dlgImpFiles ui;
    CIconWidget* iconWidget;
};
