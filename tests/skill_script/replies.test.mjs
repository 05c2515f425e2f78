import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { PNG_BYTES, Sandbox, configToml, json, ok, runScript, startImageServer } from "./harness.mjs";

let sandbox;
let server;
let home;

before(async () => {
  sandbox = new Sandbox();
  server = await startImageServer();
  home = sandbox.home({ config: configToml(server.baseUrl) });
});

after(async () => {
  await server.close();
  sandbox.cleanup();
});

const pretty = (value) => JSON.stringify(value, null, 2);
const DOWNLOADED = Buffer.from("downloaded image bytes");

/** Answers the API path with `reply` and serves /files/* for downloads. */
function serve(reply) {
  server.setHandler((record) => {
    if (record.url === "/files/ok.png") return { status: 200, body: DOWNLOADED, headers: { "content-type": "image/png" } };
    if (record.url.startsWith("/files/")) return { status: 404, body: "not here" };
    return typeof reply === "function" ? reply(record) : reply;
  });
}

async function run(extra = [], { edit = false } = {}) {
  const dir = sandbox.dir();
  const out = path.join(dir, "o.png");
  const args = ["--prompt", "p", "--output", out, ...extra];
  if (edit) {
    const ref = path.join(dir, "in.png");
    fs.writeFileSync(ref, PNG_BYTES);
    args.push("--edit", "--image", ref);
  }
  const start = server.requests.length;
  const result = await runScript(args, { home });
  return { ...result, out, requests: server.requests.slice(start) };
}

describe("failed and empty replies", () => {
  const errorBody = { error: { message: "upstream exploded", code: "boom" } };
  const cases = [
    {
      name: "status 500 with a JSON body",
      reply: json(500, errorBody),
      message: `Image API failed (500): ${pretty(errorBody)}`,
    },
    {
      name: "status 402 on edit",
      edit: true,
      reply: json(402, { error: "quota" }),
      message: `Image edit API failed (402): ${pretty({ error: "quota" })}`,
    },
    {
      name: "a body that is not JSON",
      reply: { status: 502, body: "Bad gateway\n" },
      message: `Image API failed (502): ${pretty({ raw: "Bad gateway\n" })}`,
    },
    { name: "status 200 with an empty body", reply: { status: 200, body: "" }, message: "Empty data in response: {}" },
    {
      name: "status 200 with an empty data array",
      reply: json(200, { created: 1, data: [] }),
      message: `Empty data in response: ${pretty({ created: 1, data: [] })}`,
    },
    {
      name: "status 200 with data that is not an array",
      reply: json(200, { data: { b64_json: "AAAA" } }),
      message: `Empty data in response: ${pretty({ data: { b64_json: "AAAA" } })}`,
    },
    { name: "status 200 with JSON null", reply: { status: 200, body: "null" }, message: "Empty data in response: null" },
    {
      name: "an item without b64_json or url",
      reply: ok({ revised_prompt: "x" }),
      message: `Missing b64_json in response: ${pretty({ revised_prompt: "x" })}`,
    },
    {
      name: "response format url without a url",
      extra: ["--response-format", "url"],
      reply: ok({ b64_json: "AAAA", url: "  " }),
      message: `Missing url in response: ${pretty({ b64_json: "AAAA", url: "  " })}`,
    },
  ];
  for (const { name, reply, message, extra = [], edit } of cases) {
    it(name, async () => {
      serve(reply);
      const result = await run(extra, { edit });
      assert.equal(result.code, 1);
      assert.equal(result.stderr, `${message}\n`);
      assert.equal(result.stdout, "");
      assert.equal(result.requests.length, 1);
      assert.ok(!fs.existsSync(result.out));
    });
  }
});

describe("image from a url", () => {
  const cases = [
    { name: "response format url", extra: ["--response-format", "url"], item: { url: " {origin}/files/ok.png " } },
    { name: "b64_json requested, only url returned", extra: [], item: { b64_json: "", url: "{origin}/files/ok.png" } },
    { name: "edit with a url reply", edit: true, extra: [], item: { url: "{origin}/files/ok.png" } },
  ];
  for (const { name, extra, item, edit } of cases) {
    it(`${name}: downloads without the key`, async () => {
      const filled = JSON.parse(JSON.stringify(item).replaceAll("{origin}", server.origin));
      serve(ok(filled));
      const result = await run(extra, { edit });
      assert.equal(result.stderr, "");
      assert.equal(result.code, 0);
      assert.equal(result.stdout, `${result.out}\n`);
      assert.deepEqual(fs.readFileSync(result.out), DOWNLOADED);
      const [api, download] = result.requests;
      assert.ok(api.headers.authorization);
      assert.equal(download.method, "GET");
      assert.equal(download.url, "/files/ok.png");
      assert.equal(download.headers.authorization, undefined);
    });
  }

  it("a download that fails names its status and url", async () => {
    const url = `${server.origin}/files/gone.png`;
    serve(ok({ url }));
    const result = await run(["--response-format", "url"]);
    assert.equal(result.code, 1);
    assert.equal(result.stderr, `Failed to download image url (404): ${url}\n`);
    assert.ok(!fs.existsSync(result.out));
  });
});

describe("timeout and network failures", () => {
  it("aborts a request that does not answer in time", async () => {
    serve(null);
    // runScript kills the child after 20 s, far below the 180 s default.
    const result = await run(["--timeout-ms", "300"]);
    assert.equal(result.code, 1);
    assert.match(result.stderr, /^Error: Request timed out after 300ms\n\s+at /);
    assert.equal(result.requests.length, 1);
  });

  it("reports a refused connection with its cause", async () => {
    const closed = await startImageServer();
    await closed.close();
    const refusedHome = sandbox.home({ config: configToml(closed.baseUrl) });
    const result = await runScript(["--prompt", "p", "--output", path.join(sandbox.dir(), "o.png")], { home: refusedHome });
    assert.equal(result.code, 1);
    assert.match(result.stderr, /^TypeError: fetch failed\n/);
    assert.match(result.stderr, /Caused by: .*ECONNREFUSED/);
  });
});
