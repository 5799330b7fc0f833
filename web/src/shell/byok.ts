// Readings of the answers about the user's own provider keys.

export type ByokProvider = { id: string; name: string; keysUrl: string; saved: boolean };
export type ByokStatus = { providers: ByokProvider[] };
export type ProviderResult = { ok: true } | { ok: false; error: string };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function parseByokStatus(answer: unknown): ByokStatus | null {
  if (!isRecord(answer) || answer.ok !== true || !Array.isArray(answer.providers)) return null;
  const providers: ByokProvider[] = [];
  for (const entry of answer.providers) {
    if (!isRecord(entry) || typeof entry.id !== "string" || typeof entry.name !== "string") return null;
    providers.push({
      id: entry.id,
      name: entry.name,
      keysUrl: typeof entry.keys_url === "string" ? entry.keys_url : "",
      saved: entry.saved === true,
    });
  }
  return { providers };
}

export function readProviderResult(answer: unknown): ProviderResult {
  if (isRecord(answer) && answer.ok === true) return { ok: true };
  const error = isRecord(answer) && typeof answer.error === "string" && answer.error !== "" ? answer.error : "unavailable";
  return { ok: false, error };
}
