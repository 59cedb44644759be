#include "app/CServiceWindowGeometry.h"

#include "io/SettingsKeys.h"

#include <QSettings>
#include <QVariant>

namespace {
constexpr int defaultWidth = 800;
constexpr int defaultHeight = 600;
}

QRect CServiceWindowGeometry::Default(QRect availableArea)
{
    // Centred on the available size but measured from the screen's origin, not the area's.
    return QRect((availableArea.width() - defaultWidth) / 2, (availableArea.height() - defaultHeight) / 2,
                 defaultWidth, defaultHeight);
}

QRect CServiceWindowGeometry::Load(QRect defaultGeometry)
{
    return QSettings().value(SettingsKeys::MainWindowGeometry, defaultGeometry).toRect();
}

void CServiceWindowGeometry::Save(QRect geometry)
{
    SettingsKeys::WriteIfChanged(SettingsKeys::MainWindowGeometry, geometry);
}
