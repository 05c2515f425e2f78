// The staleness of the figures on screen, re-evaluated when time alone
// changes it: one timer at that moment, none while nothing can change.
import { useEffect, useState } from "preact/hooks";
import { staleness, type FetchRecord } from "./staleness";

export function useStaleness(record: FetchRecord): string | null {
  const [now, setNow] = useState(() => Date.now());
  const current = staleness(record, Date.now());
  useEffect(() => {
    if (current.changesAt === null) return;
    const timer = setTimeout(() => setNow(Date.now()), Math.max(0, current.changesAt - Date.now()));
    return () => clearTimeout(timer);
  }, [record.fetchedAt, record.failed, current.changesAt, now]);
  return current.label;
}
