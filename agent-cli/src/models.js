// The models the stand-in offers, and their thinking levels.
import { saved_providers } from './byok.js';

const THINKING_LEVELS = ['off', 'minimal', 'low', 'medium', 'high', 'xhigh'];

const BUILT_IN = [
  { provider: 'zandrel', id: 'standin-think', name: 'Stand-in Thinking', contextWindow: 200000, maxTokens: 32000, reasoning: true },
  { provider: 'zandrel', id: 'standin-fast', name: 'Stand-in Fast', contextWindow: 128000, maxTokens: 16000, reasoning: false },
  { provider: 'zandrel', id: 'standin-pro', name: '🔒 Stand-in Pro', contextWindow: 400000, maxTokens: 64000, reasoning: true },
];

const BY_PROVIDER = {
  opencode: [{ provider: 'opencode', id: 'zen-coder', name: 'Zen Coder', contextWindow: 256000, maxTokens: 32000, reasoning: true }],
  'opencode-go': [{ provider: 'opencode-go', id: 'go-small', name: 'Go Small', contextWindow: 128000, maxTokens: 16000, reasoning: false }],
  openrouter: [{ provider: 'openrouter', id: 'router-auto', name: 'Router Auto', contextWindow: 200000, maxTokens: 32000, reasoning: true }],
};

// Built-in models, then those of the providers whose own key is saved.
export function available_models(agent_dir) {
  const extra = saved_providers(agent_dir).flatMap((p) => BY_PROVIDER[p] || []);
  return [...BUILT_IN, ...extra].map((m) => ({ ...m, input: ['text', 'image'] }));
}

export function default_model(agent_dir) {
  return available_models(agent_dir)[0];
}

export function thinking_levels(model) {
  return model && model.reasoning ? THINKING_LEVELS : ['off'];
}

export function is_locked(model) {
  return model.name.startsWith('🔒 ');
}
