.pragma library

// Lays out again every layout and positioner of a tree that an asynchronous Loader has just
// made. On this Qt, a nested row or grid whose Repeater's items arrive during a background build
// is at times left with no pass at all: no size of its own (an implicit width of 0) and its
// items at no width or stacked on one spot, until something resizes it; later changes of its
// items ask for no pass either. A pass asked for here, the innermost layouts first, places them;
// on a tree that was laid out it changes nothing.
function settle(root) {
    if (!root)
        return
    const order = []
    const pending = [root]
    while (pending.length > 0) {
        const node = pending.pop()
        order.push(node)
        const children = node.children
        for (let i = 0; i < children.length; ++i)
            pending.push(children[i])
    }
    for (let i = order.length - 1; i >= 0; --i) {
        const node = order[i]
        // Layouts (row, column, grid, stack) and positioners (row, column, grid, flow) alike.
        if (node.layoutDirection !== undefined && typeof node.ensurePolished === "function")
            node.ensurePolished()
    }
}
