import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { API_KEY, PNG_BYTES, Sandbox, configToml, formDataOf, runScript, startImageServer } from "./harness.mjs";

let sandbox;
let server;
let home;
let files;

before(async () => {
  sandbox = new Sandbox();
  server = await startImageServer();
  home = sandbox.home({ config: configToml(server.baseUrl) });
  // Reference images whose bytes tell them apart.
  const dir = sandbox.dir("refs with spaces");
  files = {};
  for (const name of ["a.png", "b.JPG", "c.jpeg", "d.webp", "e.gif", "f.bmp", "g"]) {
    files[name] = path.join(dir, name);
    fs.writeFileSync(files[name], Buffer.from(`bytes of ${name}`));
  }
});

after(async () => {
  await server.close();
  sandbox.cleanup();
});

const dataUrl = (name, type) => `data:${type};base64,${Buffer.from(`bytes of ${name}`).toString("base64")}`;

describe("generation", () => {
  it("posts JSON with the key and writes the decoded image to the absolute output path", async () => {
    const cwd = sandbox.dir();
    const result = await runScript(
      ["--prompt", "a red fox", "--output", "nested/deeper/fox.png", "--size", "1536x1024", "--n", "2"],
      { home, cwd },
    );
    assert.equal(result.stderr, "");
    assert.equal(result.code, 0);
    const written = path.join(cwd, "nested", "deeper", "fox.png");
    assert.equal(result.stdout, `${written}\n`);
    assert.deepEqual(fs.readFileSync(written), PNG_BYTES);

    const request = server.requests.at(-1);
    assert.equal(request.method, "POST");
    assert.equal(request.url, "/api/codex/v1/images/generations");
    assert.equal(request.headers.authorization, `Bearer ${API_KEY}`);
    assert.equal(request.headers["content-type"], "application/json");
    assert.deepEqual(JSON.parse(request.body.toString("utf8")), {
      prompt: "a red fox",
      size: "1536x1024",
      n: 2,
      response_format: "b64_json",
    });
  });

  it("sends URL and data references as given and local files as data URLs", async () => {
    const refs = [
      [" https://img.example/cat.png ", "https://img.example/cat.png"],
      ["HTTP://IMG.EXAMPLE/DOG.PNG", "HTTP://IMG.EXAMPLE/DOG.PNG"],
      ["DATA:image/png;base64,AAAA", "DATA:image/png;base64,AAAA"],
      ["   ", null],
      [files["b.JPG"], dataUrl("b.JPG", "image/jpeg")],
    ];
    const args = ["--prompt", "p", "--output", path.join(sandbox.dir(), "o.png")];
    for (const [ref] of refs) args.push("--image", ref);
    const result = await runScript(args, { home });
    assert.equal(result.code, 0, result.stderr);
    const body = JSON.parse(server.requests.at(-1).body.toString("utf8"));
    assert.deepEqual(body.image, refs.map(([, sent]) => sent).filter(Boolean));
  });

  it("takes the data URL type from the file extension", async () => {
    const cwd = path.dirname(files["a.png"]);
    const names = ["c.jpeg", "d.webp", "e.gif", "f.bmp", "g"];
    const args = ["--prompt", "p", "--output", path.join(sandbox.dir(), "o.png")];
    // Relative paths are read against the working directory.
    for (const name of names) args.push("--image", name);
    const result = await runScript(args, { home, cwd });
    assert.equal(result.code, 0, result.stderr);
    const body = JSON.parse(server.requests.at(-1).body.toString("utf8"));
    assert.deepEqual(body.image, [
      dataUrl("c.jpeg", "image/jpeg"),
      dataUrl("d.webp", "image/webp"),
      dataUrl("e.gif", "image/gif"),
      dataUrl("f.bmp", "image/png"),
      dataUrl("g", "image/png"),
    ]);
  });

  it("fails before any request when a local reference is missing", async () => {
    const before = server.requests.length;
    const cwd = sandbox.dir();
    const result = await runScript(["--prompt", "p", "--output", "o.png", "--image", "missing.png"], { home, cwd });
    assert.equal(result.code, 1);
    assert.equal(result.stderr, `Image file not found: ${path.join(cwd, "missing.png")}\n`);
    assert.equal(server.requests.length, before);
    assert.ok(!fs.existsSync(path.join(cwd, "o.png")));
  });
});

describe("edit", () => {
  it("posts a multipart form with the fields and one file part per image", async () => {
    const out = path.join(sandbox.dir(), "edited.png");
    const result = await runScript(
      ["--edit", "--prompt", "make it night", "--output", out, "--n", "7", "--response-format", "b64_json",
        "--image", files["a.png"], "--image", files["c.jpeg"], "--image", files["d.webp"]],
      { home },
    );
    assert.equal(result.stderr, "");
    assert.equal(result.code, 0);
    assert.equal(result.stdout, `${out}\n`);
    assert.deepEqual(fs.readFileSync(out), PNG_BYTES);

    const request = server.requests.at(-1);
    assert.equal(request.url, "/api/codex/v1/images/edits");
    assert.equal(request.headers.authorization, `Bearer ${API_KEY}`);
    assert.match(request.headers["content-type"], /^multipart\/form-data; boundary=/);
    const form = await formDataOf(request);
    assert.deepEqual(
      [...form.keys()],
      ["prompt", "size", "n", "response_format", "image", "image", "image"],
    );
    assert.equal(form.get("prompt"), "make it night");
    assert.equal(form.get("size"), "1024x1024");
    assert.equal(form.get("n"), "4");
    assert.equal(form.get("response_format"), "b64_json");
    const parts = await Promise.all(
      form.getAll("image").map(async (file) => [file.name, file.type, Buffer.from(await file.arrayBuffer()).toString()]),
    );
    assert.deepEqual(parts, [
      ["a.png", "image/png", "bytes of a.png"],
      ["c.jpeg", "image/jpeg", "bytes of c.jpeg"],
      ["d.webp", "image/webp", "bytes of d.webp"],
    ]);
  });

  const failures = [
    { name: "no image", images: [], message: "--edit requires at least one --image <local-file>" },
    { name: "only blank images", images: ["  "], message: "--edit requires at least one --image <local-file>" },
    {
      name: "a web URL after a local file",
      images: ["{a}", "https://img.example/cat.png"],
      message: "With --edit, pass local image file paths (not HTTPS/data URLs). For URL refs, omit --edit.",
    },
    {
      name: "a data URL",
      images: ["data:image/png;base64,AAAA"],
      message: "With --edit, pass local image file paths (not HTTPS/data URLs). For URL refs, omit --edit.",
    },
    { name: "a missing file", images: ["{missing}"], message: "Image file not found: {missing}" },
  ];
  for (const { name, images, message } of failures) {
    it(`fails before any request with ${name}`, async () => {
      const dir = sandbox.dir();
      const fill = (text) =>
        text.replaceAll("{a}", files["a.png"]).replaceAll("{missing}", path.join(dir, "nope.png"));
      const before = server.requests.length;
      const args = ["--edit", "--prompt", "p", "--output", path.join(dir, "o.png")];
      for (const image of images) args.push("--image", fill(image));
      const result = await runScript(args, { home });
      assert.equal(result.code, 1);
      assert.equal(result.stderr, `${fill(message)}\n`);
      assert.equal(server.requests.length, before);
    });
  }
});
