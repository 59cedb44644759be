#pragma once

#include "formats/CServiceConversion.h"
#include "io/CServiceIcon.h"
#include "ui_dlgExport.h"

#include <FreeImage.h>

#include <QAbstractItemDelegate>
#include <QDialog>
#include <QString>
#include <QVector>

class CDataIcon;
class CDataIconImage;
class CDlgExportImagePreview;
class QComboBox;
class QRadioButton;
class QScrollArea;

// Writes one image of one icon as a picture in one of ten formats, at a depth the format
// takes, with a zoomable preview of exactly the bitmap that is written.
class CDlgExportImage : public QDialog
{
    Q_OBJECT
public:
    struct _FormatItem
    {
        QString iconPath;
        QString displayName;
        CServiceIcon::_Ext kind;
    };

    // A format row: its icon, its name and the depths its kind is written at.
    class CFormatDelegate : public QAbstractItemDelegate
    {
    public:
        void paint(QPainter* painter, QStyleOptionViewItem const& option,
                   QModelIndex const& index) const override;
        QSize sizeHint(QStyleOptionViewItem const& option, QModelIndex const& index) const override;

        QVector<_FormatItem> formats;
    };

    // A page row: the image's thumbnail with its size and depth.
    class CPageDelegate : public QAbstractItemDelegate
    {
    public:
        void paint(QPainter* painter, QStyleOptionViewItem const& option,
                   QModelIndex const& index) const override;
        QSize sizeHint(QStyleOptionViewItem const& option, QModelIndex const& index) const override;

        CDataIcon* icon = nullptr;
    };

    CDlgExportImage(CDataIcon* icon, QWidget* parent);
    ~CDlgExportImage() override;

    // Runs the dialog for the icon, through the prompt seam.
    static void ExportDialog(CDataIcon* icon, QWidget* parent);

private slots:
    void on_btnCancel_clicked();
    void on_btnExport_clicked();
    void on_widgetPages_currentRowChanged(int row);
    void on_widgetFormats_currentRowChanged(int row);
    void on_rbtn32_clicked();
    void on_rbtn24_clicked();
    void on_rbtn8_clicked();
    void on_rbtn1_clicked();
    void on_btnZoomIn_clicked();
    void on_btnZoomOut_clicked();
    void on_combZoom_currentIndexChanged(int index);

private:
    void BeginProcess();
    void EndProcess();
    void Page_Format_Changed();
    void ProcessImage();

    void AddFormats();
    void AddListItems();
    void AddPreview();
    void RestoreSettings();
    bool HasCurrentRows() const;
    CDataIconImage* CurrentImage() const;
    _FormatItem const& CurrentFormat() const;
    bool IsJpeg() const;
    QVector<QRadioButton*> DepthButtons() const;
    void SetDepthButtons(int imageDepth, QVector<int> const& depths);
    void AddOptionsPanel();
    FIBITMAP* Convert(CDataIconImage* image, CServiceIcon::_Ext const& kind) const;
    QString DepthSuffix() const;
    int SaveFlags(FREE_IMAGE_FORMAT format) const;
    void SetZoomIndex(int index);
    void ShowError(QString const& message);

    Ui_dlgExport ui;
    CFormatDelegate formatDelegate;
    CPageDelegate pageDelegate;
    QVector<_FormatItem> formats;
    QScrollArea* scrollArea;
    CDlgExportImagePreview* preview;
    CDataIcon* icon;
    bool busy;
    CServiceConversion::Bitmap bitmap;
    QVector<int> zoomFactors;
    int zoomIndex;
    QWidget* optionsWidget;
    QComboBox* qualityCombo;
};
