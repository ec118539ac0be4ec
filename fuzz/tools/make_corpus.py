#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets under fuzz/corpus/<target>/.

    fuzz/tools/make_corpus.py BUILD-FOLDER

BUILD-FOLDER is a normal build (e.g. build/default) with zqhost, zq_fuzz_seeds and the
demo built. Seeds: the demo scene as `zqhost save` writes it (once with its mesh files,
once with a small inline mesh in their place so that a fuzzed scene reaches the modules),
small hand-made scenes (a channel of the user's own marked "user": true), every instance's
saved data in the module fuzzers' byte form, the demo's OBJ meshes cut small (faces with
v/vt/vn corners naming texture coordinates and normals the file holds), glTF triangles with
normals, texture coordinates and morph targets (.gltf and .glb), and short sound files (8-
and 16-bit WAV, AIFF); the requests the serve tests make (each refused one among them), in
serve_request_fuzzer's text form; and the folder of a sequence run in two chunks and
joined, whole and spoiled as the farm tests spoil it, in merge_fuzzer's text form."""
import base64, json, os, struct, subprocess, sys, tempfile, wave

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1])
corpus = os.path.join(root, "corpus")
demo = os.path.join(build, "examples", "demo")


def put(target, name, data):
    os.makedirs(os.path.join(corpus, target), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(os.path.join(corpus, target, name), mode) as f:
        f.write(data)


def inline_mesh(names):
    """Four points, a quad, and one MORF map per name moving two of the points."""
    maps = [{"type": "MORF", "name": n, "dimension": 3,
             "values": {str(i % 4): [0.1 * (i + 1), 0, 0], str((i + 1) % 4): [0, 0.2, 0]}}
            for i, n in enumerate(names)]
    return {"points": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], "polygons": [[0, 1, 2, 3]], "vmaps": maps}


def scenes():
    work = tempfile.mkdtemp()
    saved = os.path.join(work, "demo-saved.json")
    subprocess.run([os.path.join(build, "bin", "zqhost"), "save", "--plugins", os.path.join(build, "plugins"),
                    os.path.join(demo, "demo.json"), saved], check=True, stdout=subprocess.DEVNULL)
    text = open(saved).read()
    put("scene_fuzzer", "demo-saved.json", text)
    doc = json.loads(text)
    doc["render"] = {"width": 32, "height": 24}
    doc["frames"] = [10, 12]
    for item in doc["items"]:
        mesh = item.get("mesh")
        if mesh and "obj" in mesh:
            names = [os.path.basename(t)[:-4] for t in mesh.get("targets", [])]
            item["mesh"] = inline_mesh(names)
        for ch in item.get("channels", []):
            for p in ch.get("plugins", []):
                p.pop("panel", None)  # the demo's sound file is not beside a fuzzed scene
    inline = os.path.join(work, "demo-inline.json")
    with open(inline, "w") as f:
        json.dump(doc, f)
    put("scene_fuzzer", "demo-inline.json", json.dumps(doc))
    small = {"format": "zqscene", "fps": 24, "frames": [0, 1], "render": {"width": 8, "height": 6},
             "items": [{"name": "Tri", "type": "object",
                        "mesh": {"points": [[-1, -1, 0], [1, -1, 0], [0, 1, 0]], "polygons": [[0, 1, 2]],
                                 "vmaps": [{"type": "MORF", "name": "Mouth.Open", "dimension": 3,
                                           "values": {"0": [0, 1, 0]}}]},
                        "plugins": [{"class": "DisplacementHandler", "server": "ZQ_MorphMixer",
                                     
                                     "envelopes": {"Mouth/Open": [[0, 1]]}},
                                    {"class": "ItemMotionHandler", "server": "ZQ_TextureMotion",
                                     "data": [{"float": [0.5, 0.0]}, {"int": [1]}],
                                     "texture": {"layers": [{"kind": "ripples", "size": [0.5, 0.5, 0.5]}]}}],
                        "channels": [{"name": "Wobble", "user": True, "value": 1,
                                      "keys": [[0, 0], [1, 2]],
                                      "plugins": [{"class": "ChannelHandler", "server": "ZQ_SoundRig",
                                                   "data": [{"float": [0.5, 2.0, 1.0, 0.25]}]},
                                                  {"class": "ChannelHandler", "server": "ZQ_TextureChannel",
                                                   "texture": {"layers": [{"kind": "noise", "octaves": 3}]}}]}]},
                       {"name": "Camera", "type": "camera", "position": [0, 0, 5]},
                       {"name": "Light", "type": "light", "intensity": 0.5}],
             "filters": [{"class": "ImageFilterHandler", "server": "ZQ_TextureFilter",
                          "texture": {"layers": [{"kind": "checker", "colour": [1, 1, 1], "opacity": 0.3}]}}]}
    put("scene_fuzzer", "small.json", json.dumps(small, indent=1))
    seeds = [saved, inline]
    subprocess.run([os.path.join(build, "bin", "zq_fuzz_seeds"), corpus] + seeds, check=True)


def objs():
    lines = open(os.path.join(demo, "head.obj")).read().splitlines()
    verts = [l for l in lines if l.startswith("v ")][:12]
    put("obj_fuzzer", "quad.obj", "# a quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n")
    put("obj_fuzzer", "quad-target.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1 0\n"
        "vn 0 0 1\nvn 0 0.6 0.8\nvn 0 1 0\nf 1/1/1 2/2/2 3/3/3 -1\nf 1//1 2/-1 -2/-2/-1\n"
        "#target\nv 0 0 0\nv 1.5 0 0\nv 1 1 0.25\nv 0 1 0\n")
    put("obj_fuzzer", "head-cut.obj", "\n".join(verts) + "\nf 1 2 3\nf 4 5 6 7\ng part\nf -1 -2 -3\n")


def gltf_parts():
    pos = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
    opn = struct.pack("<9f", 0, 0, 0, 0, -0.5, 0, 0, 0, 0)
    idx = struct.pack("<4H", 0, 1, 2, 0)
    nrm = struct.pack("<9f", 0, 0, 1, 0, 0, 1, 0, 0.6, 0.8)
    uv = struct.pack("<6f", 0, 0, 1, 0, 0, 1)
    buf = pos + opn + idx + nrm + uv
    doc = {"asset": {"version": "2.0"},
           "buffers": [{"byteLength": len(buf)}],
           "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                           {"buffer": 0, "byteOffset": 36, "byteLength": 36},
                           {"buffer": 0, "byteOffset": 72, "byteLength": 6},
                           {"buffer": 0, "byteOffset": 80, "byteLength": 36},
                           {"buffer": 0, "byteOffset": 116, "byteLength": 24}],
           "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                          "min": [0, 0, 0], "max": [1, 1, 0]},
                         {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"},
                         {"bufferView": 2, "componentType": 5123, "count": 3, "type": "SCALAR"},
                         {"bufferView": 3, "componentType": 5126, "count": 3, "type": "VEC3"},
                         {"bufferView": 4, "componentType": 5126, "count": 3, "type": "VEC2"}],
           "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 3, "TEXCOORD_0": 4}, "indices": 2,
                                       "targets": [{"POSITION": 1}]}],
                       "extras": {"targetNames": ["Mouth.Open"]}}]}
    return doc, buf


def gltfs():
    doc, buf = gltf_parts()
    embedded = json.loads(json.dumps(doc))
    embedded["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64.b64encode(buf).decode()
    put("gltf_fuzzer", "triangle.gltf", json.dumps(embedded))
    js = json.dumps(doc).encode()
    js += b" " * (-len(js) % 4)
    body = buf + b"\0" * (-len(buf) % 4)
    glb = struct.pack("<4sII", b"glTF", 2, 12 + 8 + len(js) + 8 + len(body))
    glb += struct.pack("<I4s", len(js), b"JSON") + js + struct.pack("<I4s", len(body), b"BIN\0") + body
    put("gltf_fuzzer", "triangle.glb", glb)


def sounds():
    import math
    for width, name in ((1, "tone8.wav"), (2, "tone16.wav")):
        path = os.path.join(corpus, "sound_file_fuzzer", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        w = wave.open(path, "wb")
        w.setnchannels(1 if width == 1 else 2)
        w.setsampwidth(width)
        w.setframerate(8000)
        frames = bytearray()
        for i in range(120):
            v = math.sin(i * 0.3)
            for _ in range(w.getnchannels()):
                frames += bytes([int(128 + 100 * v)]) if width == 1 else struct.pack("<h", int(20000 * v))
        w.writeframes(bytes(frames))
        w.close()
    # AIFF, 16-bit mono: FORM, COMM, SSND written by hand.
    data = b"".join(struct.pack(">h", int(15000 * ((i % 20) - 10) / 10)) for i in range(100))
    rate = b"\x40\x0b\xfa\x00\x00\x00\x00\x00\x00\x00"  # 8000 as an 80-bit float
    comm = struct.pack(">hIh", 1, 100, 16) + rate
    ssnd = struct.pack(">II", 0, 0) + data
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    put("sound_file_fuzzer", "ramp.aiff", b"FORM" + struct.pack(">I", len(body)) + body)
    put("sound_file_fuzzer", "text.wav", "this is not a sound\n")


def requests():
    """The serve tests' requests: "METHOD PATH", header lines, an empty line, the body."""
    token = "a" * 64
    own = "Host: 127.0.0.1:8080\nX-ZQ-Token: " + token
    cases = {
        "state": "GET /api/state\n" + own + "\n\n",
        "state-by-query": "GET /api/state?token=" + token + "\nHost: localhost:8080\n\n",
        "frame": "POST /api/frame\n" + own + "\n\n{\"frame\": 15}",
        "frame-outside": "POST /api/frame\n" + own + "\n\n{\"frame\": 18446744073709551615}",
        "frame-float": "POST /api/frame\n" + own + "\n\n{\"frame\": 1e18}",
        "frame-png": "GET /api/frame.png\n" + own + "\n\n",
        "plot": "GET /api/plot.svg\n" + own + "\n\n",
        "files": "GET /api/files?folder=&from=0\n" + own + "\n\n",
        "files-outside": "GET /api/files?folder=..\n" + own + "\n\n",
        "mixer-open": "POST /api/panel/open\n" + own + "\n\n{\"where\": \"/items/0/plugins/0\"}",
        "mixer-drive": "POST /api/panel/drive\n" + own + "\n\n" + json.dumps(
            {"panel": 1, "action": "type", "pane": 1, "comp": 1, "text": "0.75"}),
        "mixer-key": "POST /api/panel/drive\n" + own + "\n\n" + json.dumps(
            {"panel": 1, "action": "key", "key": "PageDown", "shift": True}),
        "audio-open": "POST /api/panel/open\n" + own + "\n\n{\"where\": \"/items/1/channels/0/plugins/0\"}",
        "audio-set": "POST /api/panel/set\n" + own + "\n\n" + json.dumps(
            {"panel": 2, "label": "Scale", "value": "1e39"}),
        "audio-name": "POST /api/panel/set\n" + own + "\n\n" + json.dumps(
            {"panel": 2, "label": "Name", "value": "/etc/passwd"}),
        "audio-load": "POST /api/panel/press\n" + own + "\n\n" + json.dumps({"panel": 2, "label": "Load Audio"}),
        "panel-get": "GET /api/panel?id=1\n" + own + "\n\n",
        "panel-close": "POST /api/panel/close\n" + own + "\n\n{\"panel\": 1}",
        "file-answer": "POST /api/filerequest\n" + own + "\n\n{\"file\": \"speech.wav\"}",
        "save": "POST /api/save\n" + own + "\n\n{\"name\": \"edited.json\"}",
        "save-nul": "POST /api/save\n" + own + "\n\n{\"name\": \"head.obj\\u0000.json\"}",
        "save-overwrite": "POST /api/save\n" + own + "\n\n{\"name\": \"demo.json\", \"overwrite\": true}",
        "image": "GET /api/image?id=1\n" + own + "\n\n",
        "foreign-host": "GET /api/state\nHost: 10.1.2.3:8080\nX-ZQ-Token: " + token + "\n\n",
        "foreign-origin": "POST /api/frame\n" + own + "\nOrigin: http://6.6.6.6:8080\n\n{\"frame\": 3}",
        "no-token": "GET /api/state\nHost: 127.0.0.1:8080\n\n",
    }
    for name, text in cases.items():
        put("serve_request_fuzzer", name, text)


def sequences():
    """A plain scene of 4 frames run in two chunks by zqhost run --chunk and joined; then
    the folder as merge_fuzzer reads it, whole and with a chunk spoiled."""
    work = tempfile.mkdtemp()
    scene = {"format": "zqscene", "fps": 24, "frames": [0, 3], "render": {"width": 8, "height": 6},
             "items": [{"name": "Tri", "type": "object",
                        "mesh": {"points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "polygons": [[0, 1, 2]]}},
                       {"name": "Light", "type": "light",
                        "channels": [{"name": "Intensity", "keys": [[0, 0.2], [3, 1.0]]}]},
                       {"name": "Camera", "type": "camera", "position": [0, 0, 4]}]}
    with open(os.path.join(work, "plain.json"), "w") as f:
        json.dump(scene, f)
    seq = os.path.join(work, "seq")
    zqhost = os.path.join(build, "bin", "zqhost")
    for k, frames in ((0, "0-1"), (1, "2-3")):
        subprocess.run([zqhost, "run", os.path.join(work, "plain.json"), "--frames", frames, "--chunk", "--quiet",
                        "--plugins", os.path.join(build, "plugins"), "--out", os.path.join(seq, "chunks", str(k))],
                       check=True)

    def pack(spoil=None):
        out = b""
        for top, _, files in sorted(os.walk(seq)):
            for name in sorted(files):
                path = os.path.join(top, name)
                rel = os.path.relpath(path, seq)
                with open(path, "rb") as f:
                    data = f.read()
                if spoil:
                    data = spoil(rel, data)
                out += b"== " + rel.encode() + b"\n" + data + b"\n"
        return out

    put("merge_fuzzer", "two-chunks", pack())
    put("merge_fuzzer", "frame-cut", pack(lambda rel, d: d[:100] if rel.endswith("frame.0001.png") else d))
    put("merge_fuzzer", "record-edited",
        pack(lambda rel, d: d.replace(b'"values": [', b'"values": [42, ', 1) if rel.endswith("zqhost-chunk.json") else d))
    put("merge_fuzzer", "foreign-file", pack() + b"== notes.txt\nmine\n== frames/frame.0050.png\nold\n")


scenes()
objs()
gltfs()
sounds()
requests()
sequences()
print("corpus written under", corpus)
