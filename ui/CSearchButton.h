/*
 * Nested button type of CWidgetSearchEdit. image holds either a caller's picture or the magnifier
 * generated on first paint, and menuTriangle decides the width of the generated one.
 */
#pragma once

#include "ui/CWidgetSearchEdit.h"

#include <QAbstractButton>
#include <QImage>

// The painted magnifier at the left of the search field.
class CWidgetSearchEdit::CSearchButton : public QAbstractButton
{
public:
    explicit CSearchButton(QWidget* parent);
    ~CSearchButton() override;

    QSize sizeHint() const override;
    QImage generateSearchImage(bool withTriangle);
    bool showMenuTriangle() const { return menuTriangle; }
    void setShowMenuTriangle(bool show);
    void setImage(QImage const& picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image;
    bool menuTriangle = false;
};
