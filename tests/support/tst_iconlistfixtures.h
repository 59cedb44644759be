#pragma once

// Small icons for the tests of the icon list view and its painter.

#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"

#include <QList>
#include <QSize>
#include <QString>

#include <algorithm>

struct ImageSpec
{
    int width;
    int height;
    int depth;
    unsigned int fill = 0xFF336699u;
};

inline CDataIconImage* MakeImage(ImageSpec const& spec)
{
    auto* pixel = new CDataPixel(spec.width, spec.height);
    std::fill(pixel->pixels, pixel->pixels + pixel->count, spec.fill);
    return new CDataIconImage(pixel, spec.depth, false);
}

inline CDataIcon* MakeIcon(QString const& name, QList<ImageSpec> const& images)
{
    auto* icon = new CDataIcon;
    for (ImageSpec const& spec : images)
        icon->Add(MakeImage(spec));
    icon->SetName(name);
    icon->SetModified(false);
    return icon;
}

// One 16 x 16 image of its own colour, so that icons of different colours differ.
inline CDataIcon* MakeIcon(QString const& name, unsigned int fill = 0xFF336699u)
{
    return MakeIcon(name, {{16, 16, 32, fill}});
}

inline void FillLibrary(CDataIconList& library, QStringList const& names)
{
    unsigned int fill = 0xFF000001u;
    for (QString const& name : names)
        library.Add(MakeIcon(name, fill++));
    library.SetModified(false);
}
