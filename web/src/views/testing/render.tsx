import { cleanup, render } from "@testing-library/preact";
import type { ComponentChildren } from "preact";
import { afterEach } from "vitest";
import { I18nProvider } from "../../i18n";

afterEach(cleanup);

/** Renders with the English dictionary, so tests read the texts users see. */
export const renderEn = (ui: ComponentChildren) => render(<I18nProvider language="en">{ui}</I18nProvider>);
