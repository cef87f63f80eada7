.pragma library

// Pure steps of the members page's selection. Each answers a new array (the window replaces
// its selection with it, so that bindings see the change); ids are compared as texts.

function _texts(list) {
    const out = []
    if (!list)
        return out
    for (let i = 0; i < list.length; ++i)
        out.push(String(list[i]))
    return out
}

function toggled(selection, userId, selected) {
    const current = _texts(selection)
    const id = String(userId)
    const at = current.indexOf(id)
    if (selected && at < 0)
        current.push(id)
    else if (!selected && at >= 0)
        current.splice(at, 1)
    return current
}

// The selection with every non-empty id of ids appended that it does not hold yet.
function withAdded(selection, ids) {
    const current = _texts(selection)
    const extra = _texts(ids)
    for (let i = 0; i < extra.length; ++i)
        if (extra[i] !== "" && current.indexOf(extra[i]) < 0)
            current.push(extra[i])
    return current
}

// The selection with each id of ids removed when held and appended (when not empty) otherwise.
function inverted(selection, ids) {
    const current = _texts(selection)
    const extra = _texts(ids)
    for (let i = 0; i < extra.length; ++i) {
        const at = current.indexOf(extra[i])
        if (at >= 0)
            current.splice(at, 1)
        else if (extra[i] !== "")
            current.push(extra[i])
    }
    return current
}

function syncPercent(completed, total) {
    const t = Number(total) || 0
    return t > 0 ? Math.round((Number(completed) || 0) * 100 / t) : 0
}
