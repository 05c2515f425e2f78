import { render } from "preact";
import { getBridge } from "./bridge";
import { createService } from "./service";
import { MainPanel } from "./mainPanel";
import { MainPanelView } from "./MainPanelView";
import { createRefreshSchedule } from "./refreshSchedule";
import { TrayPanelView } from "./TrayPanelView";
import "./style.css";

declare const __LUMORA_SERVICE_BASE_URL__: string;

const bridge = getBridge();
const service = createService({
  baseUrl: __LUMORA_SERVICE_BASE_URL__,
  fetch: (input, init) => window.fetch(input, init),
  bridge,
});
const root = document.getElementById("app")!;

if (bridge.windowLabel === "tray-panel") {
  document.body.classList.add("tray");
  render(<TrayPanelView service={service} bridge={bridge} />, root);
} else {
  const panel = new MainPanel({
    service,
    bridge,
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  });
  render(<MainPanelView panel={panel} />, root);
  void panel.start();
  createRefreshSchedule(
    {
      now: () => Date.now(),
      setTimeout: (fn, ms) => window.setTimeout(fn, ms),
      clearTimeout: (handle) => window.clearTimeout(handle as number | undefined),
      random: () => Math.random(),
    },
    () => panel.refreshInBackground(),
  ).start();
}
