// The scene drawn in the page with three.js: each object's triangles as the host sent
// them once, its points per frame from the host's binary positions. Lit by the scene's
// light as the host's picture is (an ambient part and a directional part), seen from the
// scene's camera or from wherever the person turned the view.
'use strict';

const Viewport = (() => {
  const degrees = Math.PI / 180;
  const kShownWidth = 480;
  let topology = null;
  let renderer, scene, view, controls, sun;
  const meshes = [];
  let cameraView = true;  // the scene's camera, following it when it moves
  let eye = [0, 0, 5];

  // Floats of one frame in /api/positions: frame, camera position, light intensity, and
  // per object its place (position, scale, rotation) and its points.
  function frameFloats() {
    return 5 + topology.objects.reduce((n, o) => n + 9 + 3 * o.points, 0);
  }

  function init(canvas, info) {
    topology = info;
    // Drawn at the size it is shown (the scene's shape, 480 pixels wide): on a machine
    // without a GPU every pixel is the CPU's to draw, 30 times a second.
    const width = kShownWidth, height = Math.round(kShownWidth * info.height / info.width);
    canvas.width = width;
    canvas.height = height;
    // The drawing is kept after it is shown, so that a screenshot holds it.
    renderer = new THREE.WebGLRenderer({ canvas: canvas, antialias: false, preserveDrawingBuffer: true });
    renderer.setSize(width, height, false);
    renderer.setClearColor(new THREE.Color(0.1, 0.1, 0.12));
    scene = new THREE.Scene();
    const fov = info.camera ? info.camera.fov : 40;
    view = new THREE.PerspectiveCamera(fov, info.width / info.height, 0.01, 1000);
    scene.add(new THREE.AmbientLight(0xffffff, 0.15));
    sun = new THREE.DirectionalLight(0xffffff, 0.85);
    const d = info.light ? info.light.direction : [-0.4, -0.6, -1.0];
    // three.js lights from the light's position toward its target: against the direction.
    sun.position.set(-d[0], -d[1], -d[2]);
    scene.add(sun);
    for (const o of info.objects) {
      const geometry = new THREE.BufferGeometry();
      // New every frame: the driver is told so, and need not keep the last ones.
      geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(o.points * 3), 3).setUsage(THREE.DynamicDrawUsage));
      geometry.setAttribute('normal', new THREE.BufferAttribute(new Float32Array(o.points * 3), 3).setUsage(THREE.DynamicDrawUsage));
      geometry.setIndex(o.triangles);
      let material;
      if (o.pointColours.length === o.points * 3) {
        geometry.setAttribute('color', new THREE.BufferAttribute(new Float32Array(o.pointColours), 3));
        material = new THREE.MeshLambertMaterial({ vertexColors: THREE.VertexColors });
      } else {
        material = new THREE.MeshLambertMaterial({ color: new THREE.Color(o.colour[0], o.colour[1], o.colour[2]) });
      }
      const mesh = new THREE.Mesh(geometry, material);
      mesh.rotation.order = 'YXZ';  // heading, then pitch, then bank, as the host turns items
      scene.add(mesh);
      meshes.push(mesh);
    }
    controls = new THREE.OrbitControls(view, canvas);
    controls.addEventListener('change', () => {
      if (controls.userMoved) cameraView = false;
      draw();
    });
    // Only the person's own dragging and wheeling leave the scene's camera.
    canvas.addEventListener('pointerdown', () => { controls.userMoved = true; });
    canvas.addEventListener('wheel', () => { controls.userMoved = true; });
    canvas.addEventListener('pointerup', () => { controls.userMoved = false; });
    toCameraView();
  }

  function toCameraView() {
    cameraView = true;
    const t = topology.camera ? topology.camera.target : [0, 0, 0];
    view.position.set(eye[0], eye[1], eye[2]);
    controls.target.set(t[0], t[1], t[2]);
    view.up.set(0, 1, 0);
    controls.userMoved = false;
    controls.update();
    draw();
  }

  // Sets the scene to the frame at `at` floats into `floats`; gives the frame number.
  function apply(floats, at) {
    const frame = floats[at];
    eye = [floats[at + 1], floats[at + 2], floats[at + 3]];
    const intensity = floats[at + 4];
    sun.intensity = 0.85 * intensity;
    let i = at + 5;
    topology.objects.forEach((o, k) => {
      const mesh = meshes[k];
      mesh.position.set(floats[i], floats[i + 1], floats[i + 2]);
      mesh.scale.set(floats[i + 3], floats[i + 4], floats[i + 5]);
      mesh.rotation.set(floats[i + 7] * degrees, floats[i + 6] * degrees, floats[i + 8] * degrees);
      i += 9;
      const position = mesh.geometry.attributes.position;
      position.array.set(floats.subarray(i, i + 3 * o.points));
      position.needsUpdate = true;
      mesh.geometry.computeVertexNormals();
      i += 3 * o.points;
    });
    if (cameraView) {
      view.position.set(eye[0], eye[1], eye[2]);
      controls.update();
    }
    draw();
    return frame;
  }

  // For timing: the page's own share of a frame (the normals) against the drawing.
  function normalsOnly() { for (const m of meshes) m.geometry.computeVertexNormals(); }

  function draw() {
    if (renderer) renderer.render(scene, view);
  }

  function setWireframe(on) {
    for (const m of meshes) m.material.wireframe = on;
    draw();
  }

  // A positions reply split into its frames: frame number -> its floats.
  function frames(buffer) {
    const floats = new Float32Array(buffer);
    const n = frameFloats();
    const out = [];
    for (let at = 0; at + n <= floats.length; at += n) out.push(floats.subarray(at, at + n));
    return out;
  }

  return {
    init: init,
    ready: () => topology !== null,
    frames: frames,
    show: (floats) => apply(floats, 0),
    setWireframe: setWireframe,
    toCameraView: toCameraView,
    inCameraView: () => cameraView,
    normalsOnly: normalsOnly,
  };
})();
