// A request the stand-in refuses; its text goes back in the "response" record.
export class RequestError extends Error {}

export function bad(text) {
  throw new RequestError(text);
}
