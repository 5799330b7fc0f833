// Settings the stand-in takes from its environment.
import os from 'node:os';
import path from 'node:path';

export const LANGUAGES = ['en', 'tr', 'de', 'es', 'fr', 'pt-BR'];

export function agent_dir(env = process.env) {
  const override = env.ZANDREL_CODING_AGENT_DIR;
  if (override) return path.resolve(override);
  const home = env.HOME || os.homedir();
  return path.join(home, '.zandrel', 'agent');
}

export function language(env = process.env) {
  return LANGUAGES.includes(env.ZANDREL_LANG) ? env.ZANDREL_LANG : 'en';
}

export function is_desktop(env = process.env) {
  return env.ZANDREL_DESKTOP === '1';
}

function number_env(name, fallback, env) {
  const text = env[name];
  if (text === undefined || text === '') return fallback;
  const value = Number(text);
  return Number.isFinite(value) && value >= 0 ? value : fallback;
}

// Pause between streamed pieces; tests set it to 0 so that runs finish at once.
export function delay_ms(env = process.env) {
  return number_env('ZANDREL_STANDIN_DELAY_MS', 30, env);
}

export function login_delay_ms(env = process.env) {
  return number_env('ZANDREL_STANDIN_LOGIN_DELAY_MS', 1500, env);
}
