// How the page turns any caught failure into text: an error's message, else
// the value itself as text. Native rejections are plain strings.
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return String(failure);
}
