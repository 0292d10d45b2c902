# Run by blender_check.sh inside Blender: imports one glb with the bundled glTF importer and writes
# its triangle count and world-space bounding box as JSON.
#   blender -b --factory-startup --python blender_import.py -- IN.glb OUT.json
import json
import math
import sys

import numpy

# Debian's Blender 3.4 importer still names numpy.bool, which numpy 1.24 removed.
if not hasattr(numpy, "bool"):
    numpy.bool = bool

import bpy  # noqa: E402

glb, out = sys.argv[sys.argv.index("--") + 1:]
bpy.ops.wm.read_factory_settings(use_empty=True)
if "FINISHED" not in bpy.ops.import_scene.gltf(filepath=glb):
    sys.exit("the importer did not finish")

triangles = 0
lo = [math.inf] * 3
hi = [-math.inf] * 3
for obj in bpy.context.scene.objects:
    if obj.type != "MESH":
        continue
    mesh = obj.data
    mesh.calc_loop_triangles()
    triangles += len(mesh.loop_triangles)
    matrix = obj.matrix_world
    for vertex in mesh.vertices:
        world = matrix @ vertex.co
        for k in range(3):
            lo[k] = min(lo[k], world[k])
            hi[k] = max(hi[k], world[k])

with open(out, "w") as f:
    json.dump({"triangles": triangles, "min": lo, "max": hi}, f)
