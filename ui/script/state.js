// Everything the page knows comes from the local engine. Browser storage keeps only the text
// typed into forms and not yet sent (drafts), in the tab's sessionStorage, which lasts across a
// reload and no longer: the engine's port, and so this page's origin, can change between runs.
const state = {
  session: { authenticated: false, user: null, saved_jobs: [], offline_notes: [] },
  offline: false,
  sessionPending: null,
  navigated: false,
  googleWatch: null,
  shownJobs: {},
  renderToken: 0,
  // The side bar's account markup as last drawn.
  chromeDrawn: "",
  drafts: {},
};
