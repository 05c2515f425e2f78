import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, it } from "node:test";
import { SCRIPT, Sandbox, configToml, runScript, startImageServer } from "./harness.mjs";

const skillDir = path.resolve(path.dirname(SCRIPT), "..");
const FILES = ["SKILL.md", "scripts/image2-generate.mjs", "agents/openai.yaml"];

let sandbox;
before(() => {
  sandbox = new Sandbox();
});
after(() => sandbox.cleanup());

describe("package files", () => {
  for (const name of FILES) {
    it(`${name} uses CRLF for every line break and is UTF-8 without BOM`, () => {
      const bytes = fs.readFileSync(path.join(skillDir, name));
      assert.notEqual(bytes.length, 0);
      assert.ok(!bytes.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf])));
      assert.equal(bytes.toString("utf8").replace(/\r\n/g, "").includes("\n"), false, "bare LF");
      assert.equal(bytes.toString("utf8").replace(/\r\n/g, "").includes("\r"), false, "bare CR");
      assert.ok(bytes.subarray(-2).equals(Buffer.from("\r\n")));
      assert.equal(Buffer.from(bytes.toString("utf8"), "utf8").equals(bytes), true, "valid UTF-8");
    });
  }

  it("agents/openai.yaml holds the three keys as plain scalars", () => {
    const text = fs.readFileSync(path.join(skillDir, "agents/openai.yaml"), "utf8");
    assert.equal(
      text,
      [
        "display_name: GPT Image 2",
        "short_description: 任何用户意图生成图片的场景应该使用这个skill。macOS/Windows 通用；Lumora Images API + 桌面内置 API Key。",
        "default_prompt: Use the gpt-image2 skill and scripts/image2-generate.mjs (Node 18+) to generate an image through Lumora on macOS or Windows.",
        "",
      ].join("\r\n"),
    );
  });

  it("SKILL.md starts with front matter naming the skill and its endpoints", () => {
    const text = fs.readFileSync(path.join(skillDir, "SKILL.md"), "utf8");
    const match = /^---\r\n([\s\S]*?)\r\n---\r\n/.exec(text);
    assert.ok(match, "front matter");
    assert.match(match[1], /^name: gpt-image2\r\ndescription: >-?\r\n/);
    assert.match(match[1], /\/v1\/images\/generations/);
    assert.match(match[1], /\/v1\/images\/edits/);
    assert.ok(text.includes("\r\n# GPT Image 2 (Lumora)\r\n"));
    assert.ok(text.includes("[model_providers.lumora]"));
    assert.ok(text.includes("lumora-state.json"));
  });
});

describe("entry point", () => {
  it("importing the script runs nothing", async () => {
    const module = await import(pathToFileURL(SCRIPT).href);
    assert.equal(typeof module.main, "function");
    assert.equal(process.exitCode, undefined);
    assert.equal(module.isDirectRun(pathToFileURL(SCRIPT).href, SCRIPT), true);
    assert.equal(module.isDirectRun(pathToFileURL(SCRIPT).href, path.join(skillDir, "SKILL.md")), false);
    assert.equal(module.isDirectRun(pathToFileURL(SCRIPT).href, undefined), false);
  });

  it("runs when started through a symbolic link to the script", async () => {
    // The loader reports the link's target while the command line names the link.
    const link = path.join(sandbox.dir("link dir"), "image2-generate.mjs");
    fs.symlinkSync(SCRIPT, link);
    const result = await runScript(["--help"], { script: link });
    assert.equal(result.code, 0);
    assert.match(result.stdout, /^Usage: /);
  });

  it("refuses Node.js older than 18 and builds without fetch", async () => {
    const { checkRuntime } = await import(pathToFileURL(SCRIPT).href);
    assert.throws(() => checkRuntime("v16.20.2", globalThis), (error) =>
      error.message.startsWith("Node.js 18+ required (found v16.20.2)"));
    assert.throws(() => checkRuntime("v18.0.0", { FormData }), {
      message: "This Node build is missing fetch/FormData. Use Node.js 18+ on macOS or Windows.",
    });
    assert.doesNotThrow(() => checkRuntime("v18.0.0", globalThis));
  });
});

describe("unexpected errors", () => {
  it("a write error prints its stack and exits 1", async () => {
    // The API answers before the output is written; a folder in the way fails the write.
    const server = await startImageServer();
    try {
      const home = sandbox.home({ config: configToml(server.baseUrl) });
      const out = sandbox.dir("occupied.png");
      const result = await runScript(["--prompt", "p", "--output", out], { home });
      assert.equal(result.code, 1);
      assert.match(result.stderr, /^Error: EISDIR: illegal operation on a directory.*\n\s+at /);
    } finally {
      await server.close();
    }
  });
});
