#pragma once

#include "ui_CDialogAbout.h"

#include <QDialog>

// A second about box on the same form: it keeps the Qt button and names the update-check endpoint.
class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent);

private slots:
    void on_btnQT_clicked();
    void on_btnClose_clicked();

private:
    Ui_CAboutDlgClass ui;
};
