import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { API_KEY, Sandbox, configToml, runScript, startImageServer } from "./harness.mjs";

let sandbox;
let server;

before(async () => {
  sandbox = new Sandbox();
  server = await startImageServer();
});

after(async () => {
  await server.close();
  sandbox.cleanup();
});

function generate(home, env) {
  return runScript(["--prompt", "p", "--output", path.join(sandbox.dir(), "o.png")], { home, env });
}

describe("API key from auth.json", () => {
  it("fails with two lines when auth.json is missing", async () => {
    const home = sandbox.home({ auth: undefined, config: configToml(server.baseUrl) });
    const result = await generate(home);
    assert.equal(result.code, 1);
    assert.equal(
      result.stderr,
      `Missing file: ${path.join(home, "auth.json")}\nRe-authorize Lumora desktop (one-click install) first.\n`,
    );
  });

  it("fails when auth.json is not JSON", async () => {
    const home = sandbox.home({ auth: "{ nope", config: configToml(server.baseUrl) });
    const result = await generate(home);
    assert.equal(result.code, 1);
    assert.ok(result.stderr.startsWith(`Failed to parse ${path.join(home, "auth.json")}: `), result.stderr);
    assert.equal(result.stderr.trimEnd().split("\n").length, 1);
  });

  for (const auth of [{}, { OPENAI_API_KEY: "   " }, { OPENAI_API_KEY: null }]) {
    it(`fails when the key is empty: ${JSON.stringify(auth)}`, async () => {
      const home = sandbox.home({ auth, config: configToml(server.baseUrl) });
      const result = await generate(home);
      assert.equal(result.code, 1);
      assert.equal(result.stderr, `OPENAI_API_KEY empty in ${path.join(home, "auth.json")}. Re-authorize Lumora desktop.\n`);
    });
  }

  it("sends the trimmed key, never the environment's", async () => {
    const home = sandbox.home({ auth: { OPENAI_API_KEY: `  ${API_KEY}\n` }, config: configToml(server.baseUrl) });
    const result = await generate(home);
    assert.equal(result.code, 0, result.stderr);
    assert.equal(server.requests.at(-1).headers.authorization, `Bearer ${API_KEY}`);
  });
});

describe("base URL lookup", () => {
  // {base} stands for the recording server's /api/codex/v1 base; "elsewhere"
  // is a value that must not be used.
  const cases = [
    { name: "config.toml wins over the state file", config: "{base}", state: "http://127.0.0.1:9/api/codex/v1" },
    { name: "state file when config.toml is missing", state: "{base}" },
    { name: "config ending in /api/codex gets /v1", config: "{origin}/api/codex" },
    { name: "trailing slashes are removed", config: "{base}//" },
    { name: "state ending in /api/codex/ gets /v1", state: "  {origin}/api/codex/  " },
    { name: "config ending in /v1 alone is rejected for the state's", config: "http://127.0.0.1:9/v1", state: "{base}" },
    {
      name: "single-quoted value with spaces around the equals sign",
      configText: "[model_providers.lumora]\nbase_url='{base}'\n",
    },
    {
      name: "CRLF config.toml",
      configText: configToml("{base}", "\r\n"),
    },
    {
      name: "base_url of another provider is not used",
      configText: '[model_providers.other]\nbase_url = "http://127.0.0.1:9/api/codex/v1"\n[model_providers.lumora]\nname = "lumora"\n',
      state: "{base}",
    },
    {
      name: "the section ends at the next table header",
      configText: '[model_providers.lumora]\nname = "lumora"\n[features]\nbase_url = "http://127.0.0.1:9/api/codex/v1"\n',
      state: "{base}",
    },
    {
      name: "a base_url line with a trailing comment is not read",
      configText: '[model_providers.lumora]\nbase_url = "http://127.0.0.1:9/api/codex/v1" # old\n',
      state: "{base}",
    },
  ];
  for (const { name, config, configText, state } of cases) {
    it(name, async () => {
      const fill = (text) => text.replaceAll("{base}", server.baseUrl).replaceAll("{origin}", server.origin);
      const home = sandbox.home({
        config: configText !== undefined ? fill(configText) : config !== undefined ? configToml(fill(config)) : undefined,
        state: state !== undefined ? { version: 2, applied: true, apiKey: API_KEY, baseUrl: fill(state) } : undefined,
      });
      const before = server.requests.length;
      const result = await generate(home);
      assert.equal(result.code, 0, result.stderr);
      assert.equal(server.requests.length, before + 1);
      assert.equal(server.requests.at(-1).url, "/api/codex/v1/images/generations");
    });
  }

  const failures = [
    { name: "nothing found", saw: "config=(missing), state=(missing)" },
    {
      name: "both invalid",
      config: "https://api.example.com/v1",
      state: { baseUrl: " https://api.example.com " },
      saw: "config=https://api.example.com/v1, state=https://api.example.com",
    },
    { name: "state file that does not parse", stateText: "{", saw: "config=(missing), state=(missing)" },
    { name: "state baseUrl that is not text", state: { baseUrl: 42 }, saw: "config=(missing), state=(missing)" },
  ];
  for (const { name, config, state, stateText, saw } of failures) {
    it(`fails with five lines: ${name}`, async () => {
      const home = sandbox.home({
        config: config === undefined ? undefined : configToml(config),
        state: stateText ?? state,
      });
      const result = await generate(home);
      assert.equal(result.code, 1);
      assert.equal(
        result.stderr,
        [
          "Lumora baseUrl not found or invalid.",
          `Expected [model_providers.lumora].base_url ending with /api/codex/v1 under ${home}.`,
          `Saw ${saw}.`,
          "Re-run Lumora desktop one-click authorize/install.",
          "Do not point this skill at OpenAI or other upstream image hosts.",
          "",
        ].join("\n"),
      );
    });
  }
});

describe("Codex home", () => {
  it("CODEX_HOME of spaces falls back to .codex in the user's home", async () => {
    const userHome = sandbox.dir();
    sandbox.home({ config: configToml(server.baseUrl) }, path.join(userHome, ".codex"));
    const result = await generate("   ", { HOME: userHome });
    assert.equal(result.code, 0, result.stderr);
    assert.equal(server.requests.at(-1).headers.authorization, `Bearer ${API_KEY}`);
  });

  it("CODEX_HOME is trimmed", async () => {
    const home = sandbox.home({ config: configToml(server.baseUrl) });
    const result = await generate(` ${home} `);
    assert.equal(result.code, 0, result.stderr);
  });

  it("an empty user home reports auth.json missing under ~/.codex", async () => {
    const userHome = sandbox.dir();
    const result = await generate(undefined, { HOME: userHome });
    assert.equal(result.code, 1);
    assert.ok(result.stderr.startsWith(`Missing file: ${path.join(userHome, ".codex", "auth.json")}\n`), result.stderr);
  });
});
