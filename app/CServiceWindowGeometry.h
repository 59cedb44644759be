#pragma once

#include <QRect>

// Where the main window opens and how its place is kept between runs ("MainWindowGeometry").
class CServiceWindowGeometry
{
public:
    static QRect Default(QRect availableArea);
    static QRect Load(QRect defaultGeometry);
    static void Save(QRect geometry);
};
