#pragma once

#include <QWidget>

class QPaintEvent;

// The application icon of the second about box, painted like the first one's.
class CAboutIconWidget : public QWidget
{
public:
    explicit CAboutIconWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
