// Markup: the html`` tagged template, which escapes every value for where it stands, render(),
// which takes nothing else, and the icons of the page's icon font.

const ICONS = {
  home: "\uf015", briefcase: "\uf0b1", news: "\uf1ea", comments: "\uf086", shield: "\uf132", cap: "\uf19d",
  bookmark: "\uf02e", bookmarkO: "\uf097", note: "\uf249", pin: "\uf041", money: "\uf0d6", plane: "\uf072",
  clock: "\uf017", user: "\uf007", signIn: "\uf090", signOut: "\uf08b", google: "\uf1a0", trash: "\uf1f8",
  plus: "\uf067", search: "\uf002", external: "\uf08e", back: "\uf060", warn: "\uf071", info: "\uf05a",
  check: "\uf00c", error: "\uf06a", refresh: "\uf021", envelope: "\uf0e0", key: "\uf084", wifi: "\uf1eb",
  send: "\uf1d8", heart: "\uf004", reply: "\uf112", globe: "\uf0ac", book: "\uf02d",
};

function icon(name) { return html`<i class="fa" aria-hidden="true">${ICONS[name] || ""}</i>`; }

// Markup the page wrote itself. Only html`` makes it and render() takes nothing else, so what the
// service sends reaches the document as text whatever it holds; there is no other way in.
class Markup {
  constructor(text) { this.text = text; Object.freeze(this); }
}

const ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;", "`": "&#96;" };
const URL_ATTRIBUTES = new Set(["href", "src", "action", "formaction", "poster", "cite", "xlink:href"]);

function escapeText(value) { return String(value).replace(/[&<>"'`]/g, c => ESCAPES[c]); }

// Links may use the web, mail and phone schemes or stay relative to the page; any other scheme
// (javascript:, data:, ...) is replaced by an address that goes nowhere.
function linkable(url) {
  // Browsers drop tabs and line breaks anywhere in an address, and controls and spaces before it.
  const bare = url.replace(/[\t\n\r]/g, "").replace(/^[\x00-\x20]+/, "");
  const scheme = bare.match(/^([^/?#]*?):/);
  return !scheme || /^(https?|mailto|tel)$/i.test(scheme[1]) ? url : "about:invalid";
}

// Where the next value lands, judged from the markup written so far: between tags, inside an
// attribute's quotes (with the part of the value before it), right after a bare "=", or among
// a tag's attributes. Values are always escaped, so only the template's own text moves the state.
function slotOf(written) {
  const open = written.lastIndexOf("<");
  if (open < 0 || written.lastIndexOf(">") > open) return { kind: "text" };
  const tag = written.slice(open);
  let quote = "", valueStart = 0;
  for (let i = 0; i < tag.length; i++) {
    if (quote) { if (tag[i] === quote) quote = ""; }
    else if (tag[i] === '"' || tag[i] === "'") { quote = tag[i]; valueStart = i + 1; }
  }
  const named = (quote ? tag.slice(0, valueStart - 1) : tag).match(/([^\s"'<>/=]+)\s*=\s*$/);
  if (!named) return { kind: "tag" };
  return { kind: quote ? "quoted" : "bare", name: named[1].toLowerCase(), before: quote ? tag.slice(valueStart) : "" };
}

function placeValue(value, slot) {
  if (value === null || value === undefined) return "";
  if (slot.kind === "text" || slot.kind === "tag") {
    if (value instanceof Markup) return value.text;
    if (Array.isArray(value)) return value.map(v => placeValue(v, slot)).join("");
    if (slot.kind === "text") return escapeText(value);
    if (value === "") return "";
    throw new TypeError("only html`` markup may stand among a tag's attributes");
  }
  if (slot.name.startsWith("on")) throw new TypeError(`no values in the ${slot.name} attribute`);
  let text = value instanceof Markup ? value.text : String(value);
  if (URL_ATTRIBUTES.has(slot.name) && !slot.before.trim()) text = linkable(text);
  text = escapeText(text);
  return slot.kind === "bare" ? `"${text}"` : text;
}

// The one way the page writes markup: every interpolated value is escaped for where it stands,
// except markup from another html`` (or a list of them).
function html(strings, ...values) {
  let written = strings[0];
  values.forEach((value, i) => { written += placeValue(value, slotOf(written)) + strings[i + 1]; });
  return new Markup(written);
}

function render(element, markup) {
  if (!(markup instanceof Markup)) throw new TypeError("render() takes html`` markup only");
  element.innerHTML = markup.text;
}
