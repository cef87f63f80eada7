// The drawn items (a text, an image, a filled shape) that stand outside a horizontal span of a
// root item: pieces of a control left outside its place, drawn over the page's margin. An item
// inside an ancestor that clips is taken only for the part the clip lets through; a hidden or
// fully transparent branch, a scroll bar and an item of no size are passed over.
.pragma library

function name(node) {
    return String(node).replace(/\(0x[0-9a-f]+/, "(")
}

function isScrollBar(node) {
    return String(node).indexOf("ScrollBar") >= 0 || String(node).indexOf("ScrollIndicator") >= 0
}

// Whether the item paints anything of its own.
function paints(node) {
    const kind = String(node)
    if (node.text !== undefined && typeof node.text === "string" && node.contentWidth !== undefined)
        return node.text !== "" && node.contentWidth > 0
    if (node.source !== undefined && node.status !== undefined && node.sourceSize !== undefined)
        return String(node.source) !== ""
    if (kind.indexOf("QQuickRectangle") === 0)
        return node.color.a > 0 || (node.border.width > 0 && node.border.color.a > 0)
    if (kind.indexOf("QQuickShape") === 0 || kind.indexOf("QQuickCanvas") === 0)
        return true
    return false
}

function walk(node, root, clipLeft, clipRight, from, to, path, found) {
    if (!node || !node.visible || node.opacity <= 0 || isScrollBar(node))
        return
    const here = path + "/" + (node.objectName || name(node))
    const left = node.mapToItem(root, 0, 0).x
    const right = node.mapToItem(root, node.width, 0).x
    const l = Math.min(left, right)
    const r = Math.max(left, right)
    if (node.clip) {
        clipLeft = Math.max(clipLeft, l)
        clipRight = Math.min(clipRight, r)
    }
    if (clipRight <= clipLeft)
        return
    if (node.width > 0 && node.height > 0 && paints(node)) {
        const shownLeft = Math.max(l, clipLeft)
        const shownRight = Math.min(r, clipRight)
        // A background under the whole span (the page's, a full-width band) is no piece.
        const background = l <= from + 0.5 && r >= to - 0.5
        if (!background && shownRight > shownLeft && (shownLeft < from - 0.5 || shownRight > to + 0.5))
            found.push(here + " [" + Math.round(shownLeft) + ", " + Math.round(shownRight) + "]"
                       + (node.text !== undefined ? " \"" + String(node.text).substring(0, 30) + "\"" : ""))
    }
    for (let i = 0; i < node.children.length; ++i)
        walk(node.children[i], root, clipLeft, clipRight, from, to, here, found)
}

// The items under root drawn left of from or right of to (root's own coordinates).
function outside(root, from, to) {
    const found = []
    walk(root, root, -1e9, 1e9, from, to, "", found)
    return found
}
