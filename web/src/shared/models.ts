/** One model as the agent lists it. */
export interface ModelInfo {
  id: string;
  name?: string;
  provider: string;
  contextWindow?: number;
}

export interface ModelGroup {
  provider: string;
  label: string;
  models: ModelInfo[];
}

const LOCK = "🔒 ";

const PROVIDER_LABELS: Readonly<Record<string, string>> = {
  zandrel: "Zandrel",
  openrouter: "OpenRouter",
  opencode: "OpenCode Zen",
  "opencode-go": "OpenCode Go",
};

export function providerLabel(provider: string): string {
  return Object.prototype.hasOwnProperty.call(PROVIDER_LABELS, provider) ? (PROVIDER_LABELS[provider] ?? provider) : provider;
}

export const modelKey = (model: Pick<ModelInfo, "provider" | "id">): string => `${model.provider}/${model.id}`;

/** A model that needs a plan: its name begins with the lock sign and a space. */
export const isLockedModel = (model: ModelInfo): boolean => (model.name ?? "").startsWith(LOCK);

export function modelDisplayName(model: ModelInfo): string {
  const name = model.name ?? "";
  const shown = name.startsWith(LOCK) ? name.slice(LOCK.length) : name;
  return shown || model.id;
}

export function isCurrentModel(model: ModelInfo, current: Pick<ModelInfo, "provider" | "id"> | null | undefined): boolean {
  return current != null && modelKey(model) === modelKey(current);
}

/** Keeps the models whose name, id and provider contain every word of the text. */
export function filterModels(models: readonly ModelInfo[], text: string): ModelInfo[] {
  const words = text.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return [...models];
  return models.filter((model) => {
    const haystack = [model.name ?? "", model.id, model.provider].join(" ").toLowerCase();
    return words.every((word) => haystack.includes(word));
  });
}

/** One group per provider, in the order providers first appear. */
export function groupModelsByProvider(models: readonly ModelInfo[]): ModelGroup[] {
  const groups = new Map<string, ModelGroup>();
  for (const model of models) {
    let group = groups.get(model.provider);
    if (!group) {
      group = { provider: model.provider, label: providerLabel(model.provider), models: [] };
      groups.set(model.provider, group);
    }
    group.models.push(model);
  }
  return [...groups.values()];
}
