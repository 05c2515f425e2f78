// The bridge's calls and events are typed by the contract: what the
// contract does not have does not compile (checked by page_typecheck), and
// what it has goes through unchanged.
import { describe, expect, it } from "vitest";
import type { LumoraBridge } from "../../src/bridge";
import type { RestartResult } from "../../src/types";
import { FakeBridge } from "./fakes";

describe("bridge calls typed by the contract", () => {
  it("takes exactly each call's arguments and answers its reply", async () => {
    const fake = new FakeBridge();
    const bridge: LumoraBridge = fake;

    // @ts-expect-error store.load takes no autoSave
    await bridge.invoke("store.load", { path: "lumora.json", autoSave: true });
    // @ts-expect-error apply_codex_config needs its models
    await bridge.invoke("apply_codex_config", { apiKey: "k", apiBase: "b" }).catch(() => {});
    // @ts-expect-error check_desktop_update's apiBase is a string
    await bridge.invoke("check_desktop_update", { apiBase: 1 });
    // @ts-expect-error store.get cannot be called without its arguments
    await bridge.invoke("store.get");
    // @ts-expect-error not a call of the contract
    await bridge.invoke("fs.read_file", { path: "/etc/passwd" }).catch(() => {});
    // @ts-expect-error codex_config_status answers a CodexConfigStatus, not a RestartResult
    const wrongReply: RestartResult = await bridge.invoke("codex_config_status");
    // @ts-expect-error codex-config-error carries a string
    await bridge.listen("codex-config-error", (payload: number) => payload);

    const status = await bridge.invoke("codex_config_status");
    expect(status.applied).toBe(false);
    expect(wrongReply).toEqual(status);
    expect(fake.callsOf("store.load")).toEqual([{ path: "lumora.json", autoSave: true }]);
    expect(fake.callsOf("check_desktop_update")).toEqual([{ apiBase: 1 }]);
  });
});
