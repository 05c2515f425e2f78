// The service origin is a build-time setting: a value every request path
// cannot simply be appended to stops the build.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { loadConfigFromFile } from "vite";

const configFile = fileURLToPath(new URL("../../vite.config.ts", import.meta.url));

async function builtOrigin(value) {
  const saved = process.env.LUMORA_SERVICE_BASE_URL;
  if (value === undefined) delete process.env.LUMORA_SERVICE_BASE_URL;
  else process.env.LUMORA_SERVICE_BASE_URL = value;
  try {
    const { config } = await loadConfigFromFile({ command: "build", mode: "production" }, configFile, undefined, "silent");
    return JSON.parse(config.define.__LUMORA_SERVICE_BASE_URL__);
  } finally {
    if (saved === undefined) delete process.env.LUMORA_SERVICE_BASE_URL;
    else process.env.LUMORA_SERVICE_BASE_URL = saved;
  }
}

describe("service origin setting", () => {
  it("accepts an http(s) origin, with or without a final slash", async () => {
    assert.equal(await builtOrigin("https://relay.example"), "https://relay.example");
    assert.equal(await builtOrigin("http://127.0.0.1:9000/"), "http://127.0.0.1:9000");
  });

  it("defaults to the value in CMakeLists.txt", async () => {
    assert.equal(await builtOrigin(undefined), "http://127.0.0.1:8787");
  });

  for (const value of ["", "relay.example", "https://relay.example/api", "https://relay.example?x=1", "ftp://relay.example", "https://user@relay.example", "https://relay.example//"]) {
    it(`refuses ${JSON.stringify(value)}`, async () => {
      await assert.rejects(builtOrigin(value), /LUMORA_SERVICE_BASE_URL must be an absolute http\(s\) origin without a path/);
    });
  }
});
