#pragma once

#include <FreeImage.h>

#include <QPoint>
#include <QWidget>

class QImage;
class QMouseEvent;
class QPaintEvent;

// Shows a bitmap enlarged by the zoom factor over a checkerboard, so transparent pixels can be
// seen, and lets the user drag it inside its scroll area. It keeps a 32-bit copy of its own, so
// the caller may unload or replace the bitmap at any time after handing it over.
class CDlgExportImagePreview : public QWidget
{
    Q_OBJECT
public:
    explicit CDlgExportImagePreview(QWidget* parent);
    ~CDlgExportImagePreview() override;

    void setImage(FIBITMAP* bitmap);
    void setZoom(float factor);

signals:
    void clicked(bool leftButton);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static void CopyTrueColor(FIBITMAP* bitmap, QImage& copy);
    static void CopyIndexed(FIBITMAP* bitmap, QImage& copy);

    QPoint dragStart;
    bool dragging;
    QImage* image;
    float zoom;
};
