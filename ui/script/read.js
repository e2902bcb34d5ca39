// Reading what the service sends, member by member, and the dates, names and paragraphs in it.

// Members may be missing or of another type in answers from the service: read them defensively.
function text(obj, key) {
  const v = obj && typeof obj === "object" ? obj[key] : undefined;
  return typeof v === "string" ? v.trim() : (typeof v === "number" ? String(v) : "");
}
function list(obj, key) {
  if (Array.isArray(obj)) return obj;
  if (!obj || typeof obj !== "object") return [];
  if (Array.isArray(obj[key])) return obj[key];
  if (obj.data && Array.isArray(obj.data[key])) return obj.data[key];
  if (Array.isArray(obj.data)) return obj.data;
  return [];
}
function isObject(v) { return v !== null && typeof v === "object"; }
// The objects in a list member; anything else in the list is skipped.
function records(obj, key) { return list(obj, key).filter(isObject); }
function strings(obj, key) {
  const v = obj && obj[key];
  return Array.isArray(v) ? v.filter(s => typeof s === "string" && s.trim()) : [];
}
// Apply, course and sign-in links lead to other sites, so only web addresses are offered as such.
function webAddress(url) { return /^https?:\/\//i.test(url) ? url : ""; }
function paragraphs(body) {
  const parts = String(body || "").split(/\n\s*\n/).map(p => p.trim()).filter(Boolean);
  return parts.length ? html`${parts.map(p => html`<p>${p}</p>`)}` : "";
}
function shortDate(value) {
  const s = String(value || "");
  const m = s.match(/^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2}))?/);
  if (!m) return s;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  const day = d.toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" });
  return m[4] && !/Z$/.test(s) ? `${day}, ${m[4]}:${m[5]}` : day;
}
function initials(name) {
  const parts = String(name || "").trim().split(/\s+/).filter(Boolean);
  return ((parts[0] || "?")[0] + (parts.length > 1 ? parts[parts.length - 1][0] : "")).toUpperCase();
}
