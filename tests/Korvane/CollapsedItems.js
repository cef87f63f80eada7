// The items that a row or grid layout shown at a real width has left at no width or height, or
// stacked on another at one spot: a description of each, empty where every item got its place.
// Repeaters are no items of the layout's own, and an empty plain item (a spacer) may take no
// room; both are passed over.
.pragma library

function isRowOrGrid(node) {
    const kind = String(node)
    return kind.indexOf("QQuickGridLayout") === 0 || kind.indexOf("QQuickRowLayout") === 0
}

function name(node) {
    return String(node).replace(/\(0x[0-9a-f]+/, "(")
}

function walk(node, path, found) {
    if (!node || !node.visible)
        return
    const here = path + "/" + (node.objectName || name(node))
    if (isRowOrGrid(node) && node.width > 50) {
        const spots = {}
        for (let i = 0; i < node.children.length; ++i) {
            const child = node.children[i]
            if (!child.visible || String(child).indexOf("QQuickRepeater") === 0)
                continue
            if (String(child).indexOf("QQuickItem(") === 0 && child.children.length === 0)
                continue
            if (child.width < 1 || child.height < 1) {
                found.push(here + ": item " + i + " " + name(child) + " " + child.width + "x" + child.height)
                continue
            }
            const spot = Math.round(child.x) + "," + Math.round(child.y)
            if (spots[spot] !== undefined)
                found.push(here + ": item " + i + " " + name(child) + " on item " + spots[spot] + " at " + spot)
            else
                spots[spot] = i
        }
    }
    for (let j = 0; j < node.children.length; ++j)
        walk(node.children[j], here, found)
}

function within(root) {
    const found = []
    walk(root, "", found)
    return found
}
