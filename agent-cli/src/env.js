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

// Pause before a memory answer, for tests of answers that arrive late: "MS" slows every request,
// "MS:FOLDER" only those whose project folder (the payload's cwd) has that last component.
export function memory_delay_ms(payload_text, env = process.env) {
  const text = env.ZANDREL_STANDIN_MEMORY_DELAY ?? '';
  const [ms, folder] = text.split(/:(.*)/s);
  const value = Number(ms);
  if (ms === '' || !Number.isFinite(value) || value < 0) return 0;
  if (folder === undefined || folder === '') return value;
  let cwd = '';
  try {
    const payload = JSON.parse(payload_text ?? '{}');
    if (typeof payload?.cwd === 'string') cwd = payload.cwd;
  } catch {
    return 0;
  }
  return path.basename(cwd) === folder ? value : 0;
}
