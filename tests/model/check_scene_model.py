"""Random scenes of vector shapes in nested groups, shown by the firmware
(scene_render) and by scene_model.py, compared pixel for pixel after the
first refresh and after every change.

Each scene is a program for the board plus the same scene as data; every
change is applied to both.  A failing scene's program is kept in the
temporary folder named in the report.
"""
import argparse
import copy
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scene_model  # noqa: E402

SCENES = 60


def random_points(rng):
    n = rng.randint(3, 7)
    return [(rng.randint(-8, 12), rng.randint(-8, 12)) for _ in range(n)]


def geometry(rng, kind):
    if kind == "circle":
        return {"radius": rng.randint(1, 7)}
    if kind == "rect":
        return {"width": rng.randint(1, 9), "height": rng.randint(1, 9)}
    return {"points": random_points(rng)}


def ctor(name, shape):
    kind = shape["kind"]
    shader = "cc" if shape["shader"] == "cc" else shape["shader"]
    common = "pixel_shader=%s, x=%d, y=%d, color_index=%d" % (shader, shape["x"], shape["y"], shape["color_index"])
    if kind == "circle":
        return "%s = vectorio.Circle(%s, radius=%d)" % (name, common, shape["radius"])
    if kind == "rect":
        return "%s = vectorio.Rectangle(%s, width=%d, height=%d)" % (name, common, shape["width"], shape["height"])
    return "%s = vectorio.Polygon(%s, points=%r)" % (name, common, shape["points"])


def make_scene(rng):
    rotation = rng.choice([0, 0, 90, 180, 270])
    scene = {"W": rng.randint(12, 30), "H": rng.randint(10, 24), "ROTATION": rotation, "background": 0x102030,
             "palettes": {}, "groups": {}, "shapes": {}}
    lines = ["import displayio, vectorio", "W = %d" % scene["W"], "H = %d" % scene["H"],
             "ROTATION = %d" % rotation]
    for p in ("p0", "p1"):
        colors = [rng.randrange(0x1000000) for _ in range(4)]
        transparent = [1] if rng.random() < 0.3 else []
        scene["palettes"][p] = {"colors": colors, "transparent": transparent}
        lines.append("%s = displayio.Palette(4)" % p)
        for i, c in enumerate(colors):
            lines.append("%s[%d] = 0x%06x" % (p, i, c))
        for i in transparent:
            lines.append("%s.make_transparent(%d)" % (p, i))
    lines.append("cc = displayio.ColorConverter()")
    lines += ["bgp = displayio.Palette(1)", "bgp[0] = 0x%06x" % scene["background"],
              "bg = displayio.TileGrid(displayio.Bitmap(1, 1, 1), pixel_shader=bgp, width=W, height=H, "
              "tile_width=1, tile_height=1)",
              "root = displayio.Group()", "root.append(bg)"]
    scene["groups"]["root"] = {"x": 0, "y": 0, "scale": 1, "hidden": False, "members": []}
    for g in ("g1", "g2"):
        group = {"x": rng.randint(-3, 8), "y": rng.randint(-3, 8), "scale": rng.choice([1, 1, 2, 3]),
                 "hidden": False, "members": []}
        scene["groups"][g] = group
        parent = "root" if g == "g1" or rng.random() < 0.5 else "g1"
        lines.append("%s = displayio.Group(x=%d, y=%d, scale=%d)" % (g, group["x"], group["y"], group["scale"]))
        lines.append("%s.append(%s)" % (parent, g))
        scene["groups"][parent]["members"].append(g)
    for i in range(rng.randint(2, 7)):
        name = "s%d" % i
        kind = rng.choice(["circle", "rect", "poly"])
        shader = rng.choice(["p0", "p1", "cc"])
        shape = {"kind": kind, "x": rng.randint(-4, 20), "y": rng.randint(-4, 16), "hidden": False,
                 "shader": shader, "color_index": rng.randint(0, 3) if shader != "cc" else rng.randrange(65535)}
        shape.update(geometry(rng, kind))
        scene["shapes"][name] = shape
        lines.append(ctor(name, shape))
        group = rng.choice(["root", "g1", "g2"])
        lines.append("%s.append(%s)" % (group, name))
        scene["groups"][group]["members"].append(name)
    return scene, lines


def holder(scene, name):
    for g, group in scene["groups"].items():
        if name in group["members"]:
            return g
    return None


def reachable(scene):
    """Names of the shapes the root reaches."""
    found, todo = set(), ["root"]
    while todo:
        for member in scene["groups"][todo.pop()]["members"]:
            if member in scene["groups"]:
                todo.append(member)
            else:
                found.add(member)
    return found


def random_step(rng, scene):
    """One change as board code, applied to the scene data too."""
    shapes = sorted(scene["shapes"])
    name = rng.choice(shapes)
    shape = scene["shapes"][name]
    what = rng.randrange(12)
    parent_of_g2 = holder(scene, "g2")
    if what == 11 and parent_of_g2 is not None:
        scene["groups"][parent_of_g2]["members"].remove("g2")
        return "%s.remove(g2)" % parent_of_g2
    if what == 0:
        shape["x"] = rng.randint(-4, 20)
        return "%s.x = %d" % (name, shape["x"])
    if what == 1:
        shape["x"], shape["y"] = rng.randint(-4, 20), rng.randint(-4, 16)
        return "%s.location = (%d, %d)" % (name, shape["x"], shape["y"])
    if what == 2:
        shape["hidden"] = not shape["hidden"]
        return "%s.hidden = %r" % (name, shape["hidden"])
    if what == 3:
        if shape["kind"] == "circle":
            r = rng.randint(-6, 6)
            shape["radius"] = abs(r)
            return "%s.radius = %d" % (name, r)
        if shape["kind"] == "rect":
            shape["width"] = rng.randint(1, 9)
            return "%s.width = %d" % (name, shape["width"])
        shape["points"] = random_points(rng)
        return "%s.points = %r" % (name, shape["points"])
    if what == 4 and shape["shader"] != "cc":
        shape["color_index"] = rng.randint(0, 3)
        return "%s.color_index = %d" % (name, shape["color_index"])
    if what == 5:
        g = rng.choice(["g1", "g2"])
        group = scene["groups"][g]
        group["x"] += rng.randint(-3, 3)
        return "%s.x = %d" % (g, group["x"])
    if what == 6:
        g = rng.choice(["g1", "g2"])
        scene["groups"][g]["scale"] = rng.randint(1, 3)
        return "%s.scale = %d" % (g, scene["groups"][g]["scale"])
    if what == 7:
        g = rng.choice(["g1", "g2"])
        scene["groups"][g]["hidden"] = not scene["groups"][g]["hidden"]
        return "%s.hidden = %r" % (g, scene["groups"][g]["hidden"])
    if what == 8:
        src = holder(scene, name)
        dst = rng.choice(["root", "g1", "g2"])
        scene["groups"][src]["members"].remove(name)
        scene["groups"][dst]["members"].append(name)
        return "%s.remove(%s); %s.append(%s)" % (src, name, dst, name)
    if what == 9:
        p = rng.choice(["p0", "p1"])
        i = rng.randrange(4)
        c = rng.randrange(0x1000000)
        scene["palettes"][p]["colors"][i] = c
        return "%s[%d] = 0x%06x" % (p, i, c)
    src = holder(scene, name)
    scene["groups"][src]["members"].remove(name)
    return "%s.pop(%s.index(%s))" % (src, src, name)


def run_scene(render, seed, workdir):
    rng = random.Random(seed)
    scene, lines = make_scene(rng)
    expected = [scene_model.render(copy.deepcopy(scene))]
    steps = []
    for _ in range(rng.randint(3, 10)):
        if not scene["shapes"]:
            break
        code = random_step(rng, scene)
        # A shape or group taken out of the tree leaves the scene for good.
        shown = reachable(scene)
        for s in [s for s in scene["shapes"] if s not in shown]:
            del scene["shapes"][s]
            for group in scene["groups"].values():
                if s in group["members"]:
                    group["members"].remove(s)
        steps.append(code)
        expected.append(scene_model.render(copy.deepcopy(scene)))
    lines.append("steps = []")
    for i, code in enumerate(steps):
        lines.append("def step%d():\n    %s" % (i, code))
        lines.append("steps.append(step%d)" % i)
    path = os.path.join(workdir, "scene%d.py" % seed)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    out = subprocess.run([render, path], capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        return "scene %d: scene_render failed: %s" % (seed, out.stderr.strip())
    frames, current = [], None
    for line in out.stdout.splitlines():
        if line.startswith("frame"):
            current = []
            frames.append(current)
        else:
            current.append([int(line[i:i + 4], 16) for i in range(0, len(line), 4)])
    if len(frames) != len(expected):
        return "scene %d: %d frames, expected %d" % (seed, len(frames), len(expected))
    for n, (got, want) in enumerate(zip(frames, expected)):
        for y, (grow, wrow) in enumerate(zip(got, want)):
            for x, (g, w) in enumerate(zip(grow, wrow)):
                if g != w:
                    where = "after step %d (%s)" % (n, steps[n - 1]) if n else "first refresh"
                    return "scene %d (%s): %s: panel (%d, %d) is %04x, model %04x" % (seed, path, where, x, y, g, w)
    os.unlink(path)
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--render", required=True)
    ap.add_argument("--scenes", type=int, default=SCENES)
    args = ap.parse_args()
    workdir = tempfile.mkdtemp(prefix="scene_model_")
    failures = [f for f in (run_scene(args.render, seed, workdir) for seed in range(args.scenes)) if f]
    for f in failures:
        print(f)
    print("%d scenes, %d failed" % (args.scenes, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
