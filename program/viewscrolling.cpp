/*
 * Answers questions about a Qt Quick view by reading its properties by name and mapping item
 * rectangles, changing nothing; takesTheWheel relies on canScroll for flickables, so a nested view
 * at its end does not count as taking the wheel.
 */
#include "viewscrolling.h"

#include <QQuickItem>

bool insideView(const QQuickItem *item, const QQuickItem *view)
{
    const QRectF rect = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
    return rect.top() >= -1 && rect.bottom() <= view->height() + 1 && rect.left() >= -1 &&
           rect.right() <= view->width() + 1;
}

bool canScroll(const QQuickItem *view, bool vertical, int delta)
{
    if (!view->property("interactive").toBool())
        return false;
    const qreal now = view->property(vertical ? "contentY" : "contentX").toReal();
    const qreal lowest = view->property(vertical ? "originY" : "originX").toReal();
    const qreal extent = view->property(vertical ? "contentHeight" : "contentWidth").toReal();
    // Content shorter than the view would put the end before the start, so qMax makes both equal
    // and neither direction scrolls. With originY -100, contentHeight 1000 and height 400 the end
    // is 500; at contentY 499.7 a negative delta gives false.
    const qreal highest = qMax(lowest, lowest + extent - (vertical ? view->height() : view->width()));
    return delta < 0 ? now < highest - 0.5 : now > lowest + 0.5;
}

bool beyondContent(const QQuickItem *item, const QQuickItem *view, bool vertical)
{
    const auto *content = view->property("contentItem").value<QQuickItem *>();
    if (!content)
        return false;
    // Mapping to the content item rather than the view keeps the result independent of the scroll
    // position.
    const QRectF rect = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
    const qreal lowest = view->property(vertical ? "originY" : "originX").toReal();
    const qreal extent = view->property(vertical ? "contentHeight" : "contentWidth").toReal();
    return (vertical ? rect.bottom() : rect.right()) > lowest + extent + 1 ||
           (vertical ? rect.top() : rect.left()) < lowest - 1;
}

bool takesTheWheel(const QQuickItem *item, bool vertical, int delta)
{
    if (item->inherits("QQuickFlickable"))
        return canScroll(item, vertical, delta);
    // These count whatever the delta, even at the end of their range.
    for (const char *type :
         {"QQuickComboBox", "QQuickSpinBox", "QQuickSlider", "QQuickDial", "QQuickTumbler", "QQuickRangeSlider"})
        if (item->inherits(type))
            return true;
    return false;
}
