/*
 * Declares the list delegate: its view-style and role enums, its settings-backed style state, the
 * colours derived from the background, four text renderers and the thumbnail cache. paint and
 * sizeHint are const but fill the text and thumbnail caches, so those members are mutable.
 */
#pragma once

#include "ui/CWidgetIconListDelegateCache.h"
#include "ui/CWidgetIconListDelegateText.h"

#include <QAbstractItemDelegate>
#include <QColor>
#include <QSize>

class CDataIcon;
class QImage;

// Paints the rows of the icon list view in one of five view styles and keeps their thumbnails.
class CWidgetIconListDelegate : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    // These values are stored in settings as integers, and the constructor accepts only 0..4, so
    // their order and numbers matter.
    enum ViewStyle {
        ViewStyle16 = 0,
        ViewStyle32 = 1,
        ViewStyle48 = 2,
        ViewStyleRaw = 3,
        ViewStyleSpecial = 4
    };
    // IconRole carries the icon's address as an integer (see IndexIcon); DropTargetRole is a flag
    // that paint reads to mark a drop target.
    enum Role {
        IconRole = Qt::UserRole + 1,
        DropTargetRole = Qt::UserRole + 2
    };
    // Default bound of the bytes held by cached thumbnails.
    static constexpr qint64 DefaultCacheBytes = 64ll * 1024 * 1024;

    CWidgetIconListDelegate();
    ~CWidgetIconListDelegate() override;

    // Returns whether anything changed; on a change, the settings are written and every cached
    // thumbnail is dropped.
    bool SetViewStyle(int style, QSize size, int depth);
    void OnShowInfoChanged(bool on);
    void OnBackColorChanged(QColor color);
    void ItemSizeChanged();
    int GetIconHeight(CDataIcon* icon) const;
    void Item2Cache(QModelIndex const& index) const;
    void RemoveItemCache(CDataIcon* icon);
    void ClearCached();

    void paint(QPainter* painter, QStyleOptionViewItem const& option,
               QModelIndex const& index) const override;
    QSize sizeHint(QStyleOptionViewItem const& option, QModelIndex const& index) const override;

    int GetViewStyle() const { return style; }
    QSize GetSpecialSize() const { return specialSize; }
    int GetSpecialDepth() const { return specialDepth; }
    bool IsShowInfo() const { return showInfo; }
    QSize GetIconSize() const { return iconSize; }
    QSize GetItemSize() const { return itemSize; }
    unsigned int GetBackColor() const { return backColor; }
    QColor GetFillColor() const { return fillColor; }
    QColor GetFrameColor() const { return frameColor; }
    QColor GetTextColor() const { return textColor; }
    QColor GetInfoColor() const { return infoColor; }

    // The cached thumbnail of an icon, null when there is none; for tests and the list view.
    QImage const* CachedImage(CDataIcon* icon) const;
    // Hands out a mutable reference from a const method, which the mutable cache member allows.
    CWidgetIconListDelegateCache& Cache() const { return cache; }

    static CDataIcon* IndexIcon(QModelIndex const& index);

public slots:
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, QStyleOptionViewItem const& option,
                   QModelIndex const& index) override;

private:
    static int SlotWidth(int imageWidth);
    static int StripWidth(CDataIcon const* icon);
    void ApplyTextColors();
    QImage* MakeStrip(CDataIcon* icon) const;
    QImage* MakeThumbnail(CDataIcon* icon, bool& ownsPixels) const;
    QImage* MakePlaceholder() const;
    void PaintRaw(QPainter* painter, QRect const& rect, CDataIcon* icon, QImage const* thumb) const;
    void PaintIcon(QPainter* painter, QRect const& rect, CDataIcon* icon, QImage const* thumb) const;

    unsigned int backColor = 0;
    QColor fillColor;
    QColor frameColor;
    QColor textColor;
    QColor infoColor;
    // The fonts, each with the colour it is drawn in and its rendered texts.
    mutable CWidgetIconListDelegateText nameFont{9};
    mutable CWidgetIconListDelegateText countFont{9};
    mutable CWidgetIconListDelegateText rawNameFont{11};
    mutable CWidgetIconListDelegateText captionFont{9};
    // Starts at -1 so that the constructor's first SetViewStyle call always applies.
    int style = -1;
    QSize specialSize{-1, -1};
    int specialDepth = -1;
    QSize itemSize{-1, -1};
    // Stays at (-1, -1) when the first style is raw, and in later raw use it keeps the last
    // non-raw size.
    QSize iconSize{-1, -1};
    bool showInfo = true;
    // Bounded at DefaultCacheBytes, 64 MiB.
    mutable CWidgetIconListDelegateCache cache{DefaultCacheBytes};
};
