// The artifact and activity lists, computed from the conversation's tool calls.
import type { ChatItem, ToolBlock, ToolStatus } from "../../chat/types";
import { summarizeToolCall } from "../messages";
import { toolBlocks } from "./review";

export type Artifact = { toolId: string; path: string; content: string };
export type ActivityEntry = { toolId: string; name: string; status: ToolStatus; summary: string; output: string };

const ARTIFACT_ENDINGS = [".md", ".txt", ".html", ".json"];

function artifactContent(block: ToolBlock): string {
  if (typeof block.args.content === "string") return block.args.content;
  if (block.diff !== undefined && block.diff !== "") return block.diff;
  return block.output ?? "";
}

/** Documents the agent wrote or edited, in conversation order. */
export function collectArtifacts(items: readonly ChatItem[]): Artifact[] {
  const artifacts: Artifact[] = [];
  for (const block of toolBlocks(items)) {
    if (block.name !== "write" && block.name !== "edit") continue;
    const path = summarizeToolCall(block.name, block.args);
    const lower = path.toLowerCase();
    if (!ARTIFACT_ENDINGS.some((ending) => lower.endsWith(ending))) continue;
    artifacts.push({ toolId: block.id, path, content: artifactContent(block) });
  }
  return artifacts;
}

export function collectActivity(items: readonly ChatItem[]): ActivityEntry[] {
  return toolBlocks(items).map((block) => ({
    toolId: block.id,
    name: block.name,
    status: block.status,
    summary: summarizeToolCall(block.name, block.args),
    output: block.output ?? "",
  }));
}
