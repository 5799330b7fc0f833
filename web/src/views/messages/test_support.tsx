// Fixtures shared by the view tests of this folder.
import type { ComponentChildren } from "preact";
import type { AssistantItem, ContentBlock, DialogRequest, PermissionMeta, QuestionMeta, ToolBlock } from "../../chat/types";
import { I18nProvider } from "../../i18n/I18nProvider";

export const inEnglish = (children: ComponentChildren) => <I18nProvider language="en">{children}</I18nProvider>;

export const tool = (id: string, name: string, args: Record<string, unknown>, extra: Partial<ToolBlock> = {}): ToolBlock => ({
  kind: "tool",
  id,
  name,
  args,
  status: "done",
  ...extra,
});

export const assistant = (id: string, blocks: ContentBlock[], extra: Partial<AssistantItem> = {}): AssistantItem => ({
  kind: "assistant",
  id,
  blocks,
  streaming: false,
  ...extra,
});

export const permissionDialog = (id: string, meta: Partial<PermissionMeta> = {}): DialogRequest => ({
  id,
  method: "select",
  title: "Permission",
  permission: { toolCallId: "t1", tool: "bash", why: "command", call: "rm -rf build", choices: { once: "Allow", deny: "Deny" }, ...meta },
});

export const questionDialog = (id: string, meta: Partial<QuestionMeta> = {}): DialogRequest => ({
  id,
  method: "select",
  title: "Question",
  question: {
    toolCallId: "q1",
    index: 1,
    total: 1,
    header: "Scope",
    question: "Which parts?",
    options: [{ label: "Web", description: "The page" }, { label: "Core" }],
    multiple: false,
    custom: false,
    ...meta,
  },
});
