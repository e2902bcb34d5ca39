// Scam alerts.

async function renderAlerts(ctx) {
  await content(ctx, { title: "Scam alerts", path: "/scam-alerts", draw: drawAlerts });
}

function drawAlerts(data, show) {
  const alerts = records(data, "alerts");
  const cards = alerts.map(a => {
    const sev = text(a, "severity").toLowerCase();
    const flags = strings(a, "red_flags");
    return html`<article class="card stack">
      <div class="row">${sev ? html`<span class="sev ${["high", "medium", "low"].includes(sev) ? sev : "other"}">${sev}</span>` : ""}
        <span class="meta">${fact("globe", text(a, "region"))}${fact(null, shortDate(text(a, "reported_at")))}</span></div>
      ${cardTitle(2, text(a, "title") || "Alert")}
      ${text(a, "summary") ? html`<p>${text(a, "summary")}</p>` : ""}
      ${flags.length ? html`<div><strong class="small">Red flags</strong><ul class="small">${flags.map(f => html`<li>${f}</li>`)}</ul></div>` : ""}
      ${text(a, "advice") ? html`<div class="msg info small">${icon("info")}<div>${text(a, "advice")}</div></div>` : ""}
    </article>`;
  });
  const page = html`${head("Scam alerts", "Recruitment frauds reported to us. Real employers never charge you for a job.")}${
    alerts.length ? html`<div class="stack">${cards}</div>` : html`<div class="card empty">${icon("shield")}No alerts right now.</div>`}`;
  return show(page);
}
