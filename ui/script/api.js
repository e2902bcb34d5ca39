// The way to the local engine: api() sends one request and reads its answer, which answered()
// and isOffline() tell apart.

async function api(method, path, body, headers) {
  // The browser's own cache stays out: it would hold a request for an address back until an
  // earlier one for the same address is answered, and the engine already keeps what is kept.
  const options = { method, cache: "no-store", headers: { Accept: "application/json", ...headers } };
  if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch (e) {
    return { status: 0, ok: false, data: { message: "The Velmora engine is not answering. Is the app still running?" } };
  }
  const data = await response.json().catch(() => null);
  const age = response.headers.get("Age");
  return { status: response.status, ok: response.ok, data,
    stored: response.headers.get("X-Vlm-Cache") === "stored", age: age !== null && /^\d+$/.test(age) ? Number(age) : null };
}

// A success with an object (or a list) to show.
function answered(answer) { return Boolean(answer) && answer.ok && isObject(answer.data); }
function isOffline(answer) { return answer.status === 503 && answer.data && answer.data.offline === true; }
