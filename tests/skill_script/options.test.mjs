import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { Sandbox, configToml, runScript, startImageServer } from "./harness.mjs";

let sandbox;
let server;
let home;
let out;

before(async () => {
  sandbox = new Sandbox();
  server = await startImageServer();
  home = sandbox.home({ config: configToml(server.baseUrl) });
  out = path.join(sandbox.dir(), "out.png");
});

after(async () => {
  await server.close();
  sandbox.cleanup();
});

function lastBody() {
  return JSON.parse(server.requests.at(-1).body.toString("utf8"));
}

describe("help", () => {
  for (const flag of ["--help", "-h"]) {
    it(`${flag} prints the usage and exits 0 without a request`, async () => {
      const before = server.requests.length;
      const result = await runScript(["--prompt", "x", flag], { home });
      assert.equal(result.code, 0);
      assert.match(result.stdout, /^Usage: node image2-generate\.mjs --prompt "\.\.\." --output \.\/out\.png \[options\]\n/);
      for (const option of ["--size", "--n", "--image", "--edit", "--response-format", "--timeout-ms"]) {
        assert.ok(result.stdout.includes(option), option);
      }
      assert.ok(!result.stdout.includes("\r"), "usage text keeps LF line breaks");
      assert.equal(result.stderr, "");
      assert.equal(server.requests.length, before);
    });
  }
});

describe("argument errors fail with one message and exit 1", () => {
  const cases = [
    { args: [], message: "Both --prompt and --output are required.", usage: true },
    { args: ["--prompt", "cat"], message: "Both --prompt and --output are required.", usage: true },
    { args: ["--prompt", "--output", "out.png"], message: "Missing value for --prompt" },
    { args: ["--prompt", "cat", "--output"], message: "Missing value for --output" },
    { args: ["--prompt", "cat", "--output", "o.png", "--n", "2.5"], message: "--n must be an integer 1-4" },
    { args: ["--prompt", "cat", "--output", "o.png", "--n", "abc"], message: "--n must be an integer 1-4" },
    {
      args: ["--prompt", "cat", "--output", "o.png", "--response-format", "png"],
      message: "--response-format must be b64_json or url",
    },
    { args: ["--prompt", "cat", "--output", "o.png", "--timeout-ms", "0"], message: "--timeout-ms must be a positive integer" },
    { args: ["--prompt", "cat", "--output", "o.png", "--timeout-ms", "1.5"], message: "--timeout-ms must be a positive integer" },
    { args: ["--prompt", "cat", "--output", "o.png", "--timeout-ms", "soon"], message: "--timeout-ms must be a positive integer" },
  ];
  for (const { args, message, usage } of cases) {
    it(`${JSON.stringify(args)} -> ${message}`, async () => {
      const before = server.requests.length;
      const result = await runScript(args, { home });
      assert.equal(result.code, 1);
      assert.equal(result.stderr, `${message}\n`);
      assert.equal(result.stdout.startsWith("Usage:"), Boolean(usage));
      assert.equal(server.requests.length, before);
    });
  }
});

describe("option values reach the request", () => {
  const cases = [
    { name: "defaults", extra: [], expect: { size: "1024x1024", n: 1, response_format: "b64_json" } },
    { name: "--n 9 is lowered to 4", extra: ["--n", "9"], expect: { n: 4 } },
    { name: "--n 0 is raised to 1", extra: ["--n", "0"], expect: { n: 1 } },
    { name: "--n 3 is kept", extra: ["--n", "3"], expect: { n: 3 } },
    { name: "the last --size wins", extra: ["--size", "auto", "--size", "1536x1024"], expect: { size: "1536x1024" } },
    {
      name: "unknown options and bare words have no effect",
      extra: ["--quality", "high", "stray", "--n", "2"],
      expect: { n: 2, size: "1024x1024" },
    },
  ];
  for (const { name, extra, expect } of cases) {
    it(name, async () => {
      const result = await runScript(["--prompt", "a lighthouse", "--output", out, ...extra], { home });
      assert.equal(result.stderr, "");
      assert.equal(result.code, 0);
      const body = lastBody();
      assert.equal(body.prompt, "a lighthouse");
      for (const [key, value] of Object.entries(expect)) assert.deepEqual(body[key], value, key);
      assert.ok(!("image" in body));
      assert.ok(!("quality" in body));
    });
  }

  it("uses only the first five of seven --image values", async () => {
    const urls = Array.from({ length: 7 }, (_, i) => `https://img.example/${i}.png`);
    const args = ["--prompt", "p", "--output", out, ...urls.flatMap((url) => ["--image", url])];
    const result = await runScript(args, { home });
    assert.equal(result.code, 0, result.stderr);
    assert.deepEqual(lastBody().image, urls.slice(0, 5));
  });
});
