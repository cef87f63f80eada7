#pragma once

class QQuickItem;

// How the views of the window move under the wheel, as the test control turns it.

// Whether the item stands whole inside the view of the flickable (a little tolerance for
// rounding).
bool insideView(const QQuickItem *item, const QQuickItem *view);
// Whether a view can still move its content in that direction (delta as a wheel turn: negative
// on, positive back).
bool canScroll(const QQuickItem *view, bool vertical, int delta);
// Whether the item lies outside the view's content in that direction, past its far end or before
// its start: a list laid out again has placed it while the view's extent is still the one before,
// or a row just made stands beside its place until its width follows (a mirrored row is placed
// from the right edge of a parent that is still empty). The view takes it in once they follow. A
// person at the end of the page waits for it.
bool beyondContent(const QQuickItem *item, const QQuickItem *view, bool vertical);
// Controls that take the wheel for themselves: the pointer must not rest on one of them while
// the operator turns the wheel to scroll the view around it. A view inside that can move no
// further that way hands the wheel on to the one around it.
bool takesTheWheel(const QQuickItem *item, bool vertical, int delta);
