# Reads an `assimp dump -x` file and prints, for every key of its first animation, where each animated node, or each vertex, lies in the scene.
#
# Usage: assimpposes.py DUMP.xml [vertices]
# Prints one line per key and animated node: "KEY NAME|X Y Z" (the node's name may hold blanks),
# the position being the node's origin after its own key and every ancestor's transform
# (the keys of animated ancestors, the fixed matrices of the others).
# With "vertices", one line per key and vertex instead: "KEY BX BY BZ|X Y Z", the vertex where
# its mesh's node puts it unposed, then skinned by its bones' weights at that key.
import sys
import xml.etree.ElementTree as tree


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def quatmatrix(x, y, z, w, pos):
    return [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), pos[0]],
            [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), pos[1]],
            [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), pos[2]],
            [0, 0, 0, 1]]


def numbers(element):
    return [float(v) for v in element.text.split()]


def keys(channel, listname):
    found = channel.find(listname)
    return [numbers(k) for k in found] if found is not None else []


def main(path):
    scene = tree.parse(path).getroot().find("Scene")
    animation = scene.find("AnimationList/Animation")
    channels = {}
    count = 0
    for channel in animation.find("NodeAnimList"):
        positions, rotations = keys(channel, "PositionKeyList"), keys(channel, "RotationKeyList")
        channels[channel.get("node")] = (positions, rotations)
        count = max(count, len(positions), len(rotations))

    def local(node, key):
        name = node.get("name")
        if name in channels:
            positions, rotations = channels[name]
            pos = positions[min(key, len(positions) - 1)] if positions else [0, 0, 0]
            x, y, z, w = rotations[min(key, len(rotations) - 1)] if rotations else [0, 0, 0, 1]
            return quatmatrix(x, y, z, w, pos)
        values = numbers(node.find("Matrix4"))
        return [values[4 * i:4 * i + 4] for i in range(4)]

    def walk(node, parent, key, worlds):
        world = matmul(parent, local(node, key))
        worlds[node.get("name")] = world
        for ref in (node.findtext("MeshRefs") or "").split():
            worlds[int(ref)] = world
        children = node.find("NodeList")
        if children is not None:
            for child in children:
                walk(child, world, key, worlds)

    def place(m, p):
        return [sum(m[i][k] * p[k] for k in range(3)) + m[i][3] for i in range(3)]

    identity = [[float(i == j) for j in range(4)] for i in range(4)]
    for key in range(count):
        worlds = {}
        walk(scene.find("Node"), identity, key, worlds)
        if not vertices:
            for name, world in worlds.items():
                if name in channels:
                    print("%d %s|%.6f %.6f %.6f" % (key, name, world[0][3], world[1][3], world[2][3]))
            continue
        for index, mesh in enumerate(scene.find("MeshList")):
            values = numbers(mesh.find("Positions"))
            points = [values[3 * i:3 * i + 3] for i in range(len(values) // 3)]
            posed = [[0.0, 0.0, 0.0] for _ in points]
            for bone in mesh.find("BoneList") if mesh.find("BoneList") is not None else []:
                offset = numbers(bone.find("Matrix4"))
                skin = matmul(worlds[bone.get("name")], [offset[4 * i:4 * i + 4] for i in range(4)])
                for weight in bone.find("WeightList"):
                    i, w = int(weight.get("index")), float(weight.text)
                    moved = place(skin, points[i])
                    posed[i] = [posed[i][k] + w * moved[k] for k in range(3)]
            for p, q in zip(points, posed):
                b = place(worlds[index], p)
                print("%d %.6f %.6f %.6f|%.6f %.6f %.6f" % (key, b[0], b[1], b[2], q[0], q[1], q[2]))


if __name__ == "__main__":
    vertices = len(sys.argv) > 2 and sys.argv[2] == "vertices"
    main(sys.argv[1])
