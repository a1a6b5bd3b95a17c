"""Reference model of how vector shapes in groups reach the panel.

Written from the drawing rules, independently of the firmware: the display
rotation and group transforms, each shape's area and pixel rule, the
panel-to-shape mapping, palette lookup and front-to-back layering.  It
computes the whole panel from a scene description; the firmware instead
repaints only what it reports as changed, so any difference is a wrong
pixel rule or a missed dirty area.
"""


def rgb565(c):
    return ((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F)


def display_transform(native_w, native_h, rotation):
    t = dict(x=0, y=0, dx=1, dy=1, scale=1, transpose=False)
    mirror_x = mirror_y = False
    if rotation == 180:
        mirror_x = mirror_y = True
    elif rotation != 0:
        t["transpose"] = True
        if rotation == 270:
            mirror_y = True
        else:
            mirror_x = True
    if mirror_x:
        t["x"], t["dx"] = native_w, -1
    if mirror_y:
        t["y"], t["dy"] = native_h, -1
    return t


def group_transform(parent, group):
    gx, gy = group["x"], group["y"]
    if parent["transpose"]:
        gx, gy = gy, gx
    s = group["scale"]
    return dict(x=parent["x"] + parent["dx"] * gx, y=parent["y"] + parent["dy"] * gy,
                dx=parent["dx"] * s, dy=parent["dy"] * s, scale=parent["scale"] * s,
                transpose=parent["transpose"])


def shape_local_area(shape):
    kind = shape["kind"]
    if kind == "circle":
        r = shape["radius"]
        return (-r - 1, -r - 1, r + 1, r + 1)
    if kind == "rect":
        return (0, 0, shape["width"], shape["height"])
    xs = [p[0] for p in shape["points"]]
    ys = [p[1] for p in shape["points"]]
    return (min(xs), min(ys), max(xs), max(ys))


def shape_inside(shape, x, y):
    kind = shape["kind"]
    if kind == "circle":
        r = shape["radius"]
        if r >= abs(x) + abs(y):
            return True
        return r >= abs(x) and r >= abs(y) and r * r >= x * x + y * y
    if kind == "rect":
        return 0 <= x < shape["width"] and 0 <= y < shape["height"]
    pts = shape["points"]
    winding = 0
    for i, (x1, y1) in enumerate(pts):
        x2, y2 = pts[(i + 1) % len(pts)]
        side = (x2 - x1) * (y - y1) - (x - x1) * (y2 - y1)
        if y1 <= y:
            if y < y2 and side > 0:
                winding += 1
        elif y2 <= y and side < 0:
            winding -= 1
    return winding != 0


def panel_area(shape, t):
    x1, y1, x2, y2 = shape_local_area(shape)

    def mirror(a, b):
        return 1 - b, 1 - a

    if t["transpose"]:
        ox = t["x"] + t["dx"] * shape["y"]
        oy = t["y"] + t["dy"] * shape["x"]
        if t["dx"] < 1:
            y1, y2 = mirror(y1, y2)
            ox -= 1
        if t["dy"] < 1:
            x1, x2 = mirror(x1, x2)
            oy -= 1
        x1, x2, y1, y2 = y1, y2, x1, x2
    else:
        ox = t["x"] + t["dx"] * shape["x"]
        oy = t["y"] + t["dy"] * shape["y"]
        if t["dx"] < 1:
            x1, x2 = mirror(x1, x2)
            ox -= 1
        if t["dy"] < 1:
            y1, y2 = mirror(y1, y2)
            oy -= 1
    return (min(x1, x2) + ox, min(y1, y2) + oy, max(x1, x2) + ox, max(y1, y2) + oy)


def to_shape(shape, t, px, py):
    if t["transpose"]:
        sx = py - t["y"] - shape["x"] * t["dy"]
        sy = px - t["x"] - shape["y"] * t["dx"]
        if t["dx"] <= 0:
            sy = -sy - 1
        if t["dy"] <= 0:
            sx = -sx - 1
    else:
        sx = px - t["x"] - shape["x"] * t["dx"]
        sy = py - t["y"] - shape["y"] * t["dy"]
        if t["dx"] <= 0:
            sx = -sx - 1
        if t["dy"] <= 0:
            sy = -sy - 1
    return sx, sy


def shade(scene, shape):
    """The RGB565 value of the shape's colour, or None when it draws nothing."""
    index = shape["color_index"]
    if shape["shader"] == "cc":
        return rgb565(index)
    palette = scene["palettes"][shape["shader"]]
    if index >= len(palette["colors"]) or index in palette["transparent"]:
        return None
    return rgb565(palette["colors"][index])


def render(scene):
    """The panel rows (native orientation) as lists of RGB565 values."""
    w, h, rot = scene["W"], scene["H"], scene["ROTATION"]
    nw, nh = (h, w) if rot in (90, 270) else (w, h)
    top = display_transform(nw, nh, rot)
    root = scene["groups"]["root"]
    root_t = group_transform(top, root)
    # Draw back to front so that the front-most layer wins.
    rows = [[rgb565(scene["background"])] * nw for _ in range(nh)]

    def draw_group(group, t):
        if group["hidden"]:
            return
        for member in group["members"]:
            if member in scene["groups"]:
                sub = scene["groups"][member]
                draw_group(sub, group_transform(t, sub))
                continue
            shape = scene["shapes"][member]
            if shape["hidden"]:
                continue
            color = shade(scene, shape)
            if color is None:
                continue
            ax1, ay1, ax2, ay2 = panel_area(shape, t)
            for py in range(max(ay1, 0), min(ay2, nh)):
                for px in range(max(ax1, 0), min(ax2, nw)):
                    if shape_inside(shape, *to_shape(shape, t, px, py)):
                        rows[py][px] = color

    draw_group(root, root_t)
    return rows
