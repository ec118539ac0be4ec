"""Every scene in the repository (scene files, and the JSON examples in the README and
docs/) is valid against docs/scene.schema.json; and scenes zqhost refuses for a fault the
schema can see are invalid against it too, so the check can fail."""
import copy
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

import jsonschema

source, zqhost, plugins, demo_dir = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4]).resolve()
schema = json.loads((source / "docs" / "scene.schema.json").read_text())
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
failures = []


def errors(scene):
    return [f"{'/'.join(map(str, e.absolute_path))}: {e.message[:160]}" for e in validator.iter_errors(scene)]


def repository_json_files():
    """The repository's own *.json files: those git tracks. Walking the source tree would
    also walk the build trees under it, where other tests make and remove files while this
    one runs. Without git (a source tree copied out of a checkout), the folders scenes
    live in, passing over build trees."""
    try:
        listed = subprocess.run(["git", "-C", str(source), "ls-files", "-z", "--", "*.json"],
                                capture_output=True, check=True).stdout
        return sorted(source / name for name in listed.decode().split("\0") if name)
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, subfolders, files in os.walk(source):
            subfolders[:] = sorted(d for d in subfolders if d != ".git" and not d.startswith("build"))
            found += [pathlib.Path(folder) / f for f in files if f.endswith(".json")]
        return sorted(found)


# The scenes: *.json files that are scenes (outside fuzz corpora, whose inputs are broken
# on purpose), and every ```json block in the Markdown files.
scenes = {}
for path in repository_json_files():
    rel = path.relative_to(source)
    if "corpus" in rel.parts or rel.name.endswith(".schema.json"):
        continue
    try:
        doc = json.loads(path.read_text())
    except (FileNotFoundError, UnicodeDecodeError, json.JSONDecodeError):
        continue
    if isinstance(doc, dict) and doc.get("format") == "zqscene":
        scenes[str(rel)] = doc
for md in [source / "README.md", *sorted((source / "docs").glob("*.md"))]:
    for i, block in enumerate(re.findall(r"```json\n(.*?)```", md.read_text(), re.S)):
        doc = json.loads(block)
        if isinstance(doc, dict) and "items" in doc:
            scenes[f"{md.relative_to(source)} example {i + 1}"] = doc
if not any(name.startswith("examples/") for name in scenes) or not any("README.md" in n for n in scenes):
    failures.append(f"expected the demo and the README's example among the scenes, found {sorted(scenes)}")
for name, scene in scenes.items():
    for e in errors(scene):
        failures.append(f"{name}: {e}")

# Faults the schema sees, each in the demo: zqhost refuses each, and so must the schema.
demo = scenes.get("examples/demo/demo.json")
faults = {
    "an unknown channel name": lambda s: s["items"][1]["channels"][0].update(name="intensity"),
    "a user channel with a known name": lambda s: s["items"][1]["channels"][0].update(user=True),
    "a camera's rotation": lambda s: s["items"][2].update(rotation=[0, 90, 0]),
    "a mesh on a light": lambda s: s["items"][1].update(mesh={"points": [[0, 0, 0]]}),
    "two mesh sources": lambda s: s["items"][0]["mesh"].update(points=[[0, 0, 0]]),
    "an unknown member": lambda s: s["items"][0].update(colour2=[1, 1, 1]),
    "a frame beyond int32": lambda s: s.update(frames=[0, 2147483648]),
    "a vertex-map key that is no index": lambda s: s["items"][0].update(
        mesh={"points": [[0, 0, 0]], "vmaps": [{"type": "MORF", "name": "m", "values": {"x": [0, 0, 0]}}]}),
    "an unknown texture layer kind": lambda s: s["filters"][0]["texture"]["layers"][0].update(kind="plasma"),
}


def anchored(scene):
    """The scene with the demo's files named by absolute paths, so it reads from anywhere."""
    mesh = scene["items"][0].get("mesh", {})
    if "obj" in mesh:
        mesh["obj"] = str(demo_dir / mesh["obj"])
        mesh["targets"] = [str(demo_dir / t) for t in mesh.get("targets", [])]
    for item in scene["items"]:
        lists = [c.get("plugins", []) for c in item.get("channels", [])]
        for plugin in item.get("plugins", []):
            lists += [e["plugins"] for e in plugin.get("envelopes", {}).values() if isinstance(e, dict) and "plugins" in e]
        for plugin in [p for plugins in lists for p in plugins]:
            if "Name" in plugin.get("panel", {}):
                plugin["panel"]["Name"] = str(demo_dir / plugin["panel"]["Name"])
    return scene


with tempfile.TemporaryDirectory() as tmp:
    path = pathlib.Path(tmp) / "demo.json"
    for what, fault in [("no fault", lambda s: None), *faults.items()]:
        scene = copy.deepcopy(demo)
        fault(scene)
        if what != "no fault" and not errors(scene):
            failures.append(f"the schema takes a scene with {what}")
        path.write_text(json.dumps(anchored(scene)))
        run = subprocess.run([zqhost, "info", str(path), "--plugins", plugins], capture_output=True, text=True)
        if (run.returncode == 0) != (what == "no fault"):
            failures.append(f"zqhost info gives {run.returncode} for the demo with {what}: {run.stderr.strip()}")

print(f"{len(scenes)} scenes checked against the schema, {len(faults)} faults refused")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
