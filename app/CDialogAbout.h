#pragma once

#include "ui_CDialogAbout.h"

#include <QDialog>
#include <QWidget>

class QPaintEvent;

// The about box: name, version, build date, copyright, product page and icon of the application.
class CDialogAbout : public QDialog
{
    Q_OBJECT

public:
    // The application icon at 64 x 64, centred in the widget.
    class CWidgetIcon : public QWidget
    {
    public:
        explicit CWidgetIcon(QWidget* parent = nullptr);

        static void PaintAppIcon(QWidget* widget);

    protected:
        void paintEvent(QPaintEvent* event) override;
    };

    explicit CDialogAbout(QWidget* parent);

    // Filling shared by every about box built on the same form.
    static void ShowAppInfo(Ui_CAboutDlgClass& form, QString version, QString webSite);
    static void PlaceIcon(QWidget* column, QWidget* icon);

private slots:
    void on_btnQT_clicked();
    void on_btnClose_clicked();

private:
    Ui_CAboutDlgClass ui;
};
