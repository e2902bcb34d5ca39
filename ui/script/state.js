// What the page knows between draws and more than one module reads: the session as the engine
// last answered it, the start's read of it while that is under way, and whether the service is
// known to be away. It is read and changed only through the functions below; what a single
// module keeps (the drafts, the side bar's markup, the Google watch, the jobs on show, the
// router's count of pages) is declared at the top of that module.
//
// Everything the page knows comes from the local engine. Browser storage keeps only the text
// typed into forms and not yet sent (drafts), in the tab's sessionStorage, which lasts across a
// reload and no longer: the engine's port, and so this page's origin, can change between runs.
const {
  setSession, isSignedIn, sessionUser, savedJobs, offlineNotes, sessionRead, setSessionRead, serviceAway, setServiceAway,
} = (() => {
  let session = { authenticated: false, user: null, saved_jobs: [], offline_notes: [] };
  let startRead = null;
  let away = false;
  return {
    // The engine's answer to GET /api/session, each member read defensively.
    setSession(data) {
      session = {
        authenticated: data.authenticated === true,
        user: isObject(data.user) ? data.user : null,
        saved_jobs: Array.isArray(data.saved_jobs) ? data.saved_jobs : [],
        offline_notes: Array.isArray(data.offline_notes) ? data.offline_notes : [],
      };
    },
    isSignedIn: () => session.authenticated,
    sessionUser: () => session.user,
    savedJobs: () => session.saved_jobs,
    offlineNotes: () => session.offline_notes,
    // Pages that show the library wait for the start's read rather than ask again meanwhile.
    sessionRead: () => startRead,
    setSessionRead(read) { startRead = read; },
    serviceAway: () => away,
    setServiceAway(flag) { away = flag; },
  };
})();
