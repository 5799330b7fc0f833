// The user's own provider keys: read from the agent CLI, saved and removed
// through it. The key itself lives only in the field until it is sent.
import { useEffect, useRef, useState } from "preact/hooks";
import { useI18n } from "../../i18n";
import { byokRemoveKey, byokSaveKey, byokStatus, openExternal, type ByokStatus, type ProviderResult } from "../../shell/bridge";
import { useTwoClickConfirm } from "../pages/useTwoClickConfirm";
import { providerErrorText } from "./settings";

export type ProvidersDeps = {
  status: (language: string) => Promise<ByokStatus | null>;
  saveKey: (provider: string, key: string, language: string) => Promise<ProviderResult>;
  removeKey: (provider: string, language: string) => Promise<ProviderResult>;
  openExternal: (url: string) => Promise<void>;
};

const BRIDGE: ProvidersDeps = { status: byokStatus, saveKey: byokSaveKey, removeKey: byokRemoveKey, openExternal };

export function ProvidersSection(props: { onChanged: () => void; deps?: ProvidersDeps }) {
  const { t, language } = useI18n();
  const deps = props.deps ?? BRIDGE;
  const [status, setStatus] = useState<ByokStatus | null>(null);
  const [unavailable, setUnavailable] = useState(false);
  const [openFor, setOpenFor] = useState<string | null>(null);
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const remove = useTwoClickConfirm();
  const keyField = useRef<HTMLInputElement>(null);
  const alive = useRef(true);

  const load = async () => {
    const next = await deps.status(language);
    if (!alive.current) return;
    setStatus(next);
    setUnavailable(next === null);
  };
  useEffect(() => {
    alive.current = true;
    void load();
    return () => {
      alive.current = false;
    };
  }, []);
  useEffect(() => keyField.current?.focus(), [openFor]);

  const run = async (request: () => Promise<ProviderResult>, onDone: () => void) => {
    setBusy(true);
    const result = await request().catch((): ProviderResult => ({ ok: false, error: "unavailable" }));
    if (!alive.current) {
      // The key changed even though the page was left: the idle agents must still take it.
      if (result.ok) props.onChanged();
      return;
    }
    setBusy(false);
    if (!result.ok) {
      setError(result.error);
      return;
    }
    setError(null);
    onDone();
    await load();
    props.onChanged();
  };
  const save = (provider: string) => {
    const trimmed = key.trim();
    if (trimmed === "" || busy) return;
    void run(
      () => deps.saveKey(provider, trimmed, language),
      () => {
        setKey("");
        setOpenFor(null);
      },
    );
  };
  const onRemove = (provider: string) => {
    if (remove.confirm(provider)) void run(() => deps.removeKey(provider, language), () => {});
  };
  const toggleForm = (provider: string) => {
    setOpenFor(openFor === provider ? null : provider);
    setKey("");
    setError(null);
  };

  const list = () => {
    if (unavailable) return <div class="settings-row-desc">{t("providers.unavailable")}</div>;
    if (status === null) return <div class="settings-row-desc">{t("providers.loading")}</div>;
    return status.providers.map((provider) => {
      const armed = remove.armed === provider.id;
      return (
        <div key={provider.id} data-provider={provider.id}>
          <div class="settings-row">
            <div class="settings-row-info">
              <div class="settings-row-title">{provider.name}</div>
              <div class="settings-row-desc">{t(provider.saved ? "providers.saved" : "providers.notSet")}</div>
            </div>
            {provider.saved ? (
              <button type="button" class={armed ? "btn btn-danger armed settings-row-btn" : "btn settings-row-btn"} disabled={busy} onClick={() => onRemove(provider.id)}>
                {t(armed ? "providers.confirmRemove" : "providers.remove")}
              </button>
            ) : (
              <button type="button" class="btn settings-row-btn" aria-expanded={openFor === provider.id} disabled={busy} onClick={() => toggleForm(provider.id)}>
                {t("providers.add")}
              </button>
            )}
          </div>
          {openFor === provider.id && !provider.saved && (
            <form
              class="provider-form"
              onSubmit={(e) => {
                e.preventDefault();
                save(provider.id);
              }}
            >
              <input
                ref={keyField}
                class="field"
                type="password"
                autoComplete="off"
                spellcheck={false}
                value={key}
                placeholder={t("providers.keyPlaceholder", { provider: provider.name })}
                onInput={(e) => setKey(e.currentTarget.value)}
              />
              <div class="provider-form-actions">
                {provider.keysUrl !== "" && (
                  <button type="button" class="btn btn-quiet" disabled={busy} onClick={() => void deps.openExternal(provider.keysUrl).catch(() => {})}>
                    {t("providers.getKey")}
                  </button>
                )}
                <button type="submit" class="btn btn-primary" disabled={busy || key.trim() === ""}>
                  {t("providers.save")}
                </button>
              </div>
            </form>
          )}
        </div>
      );
    });
  };

  return (
    <div class="settings-section">
      <h2 class="settings-h2">{t("providers.title")}</h2>
      <p class="settings-subtitle">{t("providers.desc")}</p>
      <div class="settings-card">{list()}</div>
      {error !== null && <div class="provider-error">{providerErrorText(error, t)}</div>}
      <p class="fine">{t("providers.privacy")}</p>
    </div>
  );
}
