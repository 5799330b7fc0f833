import { useEffect, useRef, useState } from "preact/hooks";
import { BrandMark, ErrorCircleIcon } from "../appearance/icons";
import { useI18n } from "../i18n/I18nProvider";
import { listenLogin, loginCancel, openExternal } from "../shell/bridge";
import { errorText } from "../shell/error_text";
import { nextSignInGeneration, signInStep, type SignInState } from "./signin";

const ignore = () => undefined;

export function SignInScreen({ onDone }: { onDone: () => void }) {
  const { t, language } = useI18n();
  const [state, setState] = useState<SignInState>({ name: "idle" });
  const unsubscribe = useRef<(() => void) | null>(null);
  const settled = useRef(true);
  const done = useRef(onDone);
  done.current = onDone;
  const mounted = useRef(true);

  useEffect(
    () => () => {
      mounted.current = false;
      unsubscribe.current?.();
      unsubscribe.current = null;
      if (!settled.current) loginCancel().catch(ignore);
    },
    [],
  );

  const start = async () => {
    settled.current = false;
    setState({ name: "starting" });
    const generation = nextSignInGeneration();
    unsubscribe.current?.();
    unsubscribe.current = null;
    try {
      const drop = await listenLogin(generation, language, (record) => {
        const step = signInStep(record, settled.current, t("signin.failed"));
        settled.current = step.settled;
        if (step.state !== null) setState(step.state);
        if (step.open) openExternal(step.open).catch(ignore);
        if (step.done) done.current();
      });
      // A "done" can arrive before the start is answered and close the screen meanwhile.
      if (mounted.current) unsubscribe.current = drop;
      else drop();
    } catch (failure) {
      setState({ name: "error", message: errorText(failure) });
    }
  };

  const cancel = () => {
    settled.current = true;
    loginCancel().catch(ignore);
    setState({ name: "idle" });
  };

  return (
    <div class="center">
      <div class="card signin">
        <div class="signin-brand brand">
          <BrandMark size={24} /> Zandrel
        </div>
        <h1>{t("signin.title")}</h1>
        {state.name === "idle" && (
          <>
            <p class="signin-intro">{t("signin.intro")}</p>
            <button type="button" class="btn btn-primary btn-block" onClick={() => void start()}>
              {t("signin.button")}
            </button>
          </>
        )}
        {state.name === "starting" && <p class="signin-intro">{t("signin.starting")}</p>}
        {state.name === "waiting" && (
          <>
            <div class="fine">{t("signin.checkCode")}</div>
            <code aria-live="polite">{state.code}</code>
            <div class="fine">{t("signin.waiting")}</div>
            <div class="row">
              <button type="button" class="btn btn-quiet" onClick={() => void openExternal(state.url).catch(ignore)}>
                {t("signin.openAgain")}
              </button>
              <button type="button" class="btn" onClick={cancel}>
                {t("signin.cancel")}
              </button>
            </div>
          </>
        )}
        {state.name === "error" && (
          <>
            <div class="note note-error" role="alert">
              <span class="note-icon">
                <ErrorCircleIcon />
              </span>
              {state.message}
            </div>
            <button type="button" class="btn btn-primary btn-block" onClick={() => void start()}>
              {t("signin.retry")}
            </button>
          </>
        )}
      </div>
    </div>
  );
}
