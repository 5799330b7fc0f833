// Reading of the `update_check` answer. The answer comes from the native side,
// so every member is checked before the update flow relies on it.

export type UpdateDisabledReason = "env" | "debug" | "not_bundled";

export type UpdateStatus =
  | { status: "available"; current: string; version: string; notes: string | null; date: string | null }
  | { status: "none"; current: string }
  | { status: "disabled"; current: string; reason: UpdateDisabledReason };

export type UpdateStatusReading = { ok: true; value: UpdateStatus } | { ok: false; error: string };

function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

export function validateUpdateStatus(answer: unknown): UpdateStatusReading {
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) {
    return { ok: false, error: "the update check gave no answer" };
  }
  const record = answer as Record<string, unknown>;
  const current = nonEmptyText(record.current) ?? "";
  switch (record.status) {
    case "available": {
      const version = nonEmptyText(record.version);
      if (version === null) return { ok: false, error: "the update check named no version" };
      return {
        ok: true,
        value: {
          status: "available",
          current,
          version,
          notes: nonEmptyText(record.notes),
          date: nonEmptyText(record.date),
        },
      };
    }
    case "none":
      return { ok: true, value: { status: "none", current } };
    case "disabled": {
      const reason = record.reason;
      const known: UpdateDisabledReason =
        reason === "env" || reason === "debug" || reason === "not_bundled" ? reason : "not_bundled";
      return { ok: true, value: { status: "disabled", current, reason: known } };
    }
    default:
      return { ok: false, error: "the update check gave an unknown answer" };
  }
}
