# The interface's script modules, in the order cmake/ui_policy.cmake joins them into the page's
# one <script> element. They share one scope, so the order matters only for what a module runs
# as it is read: start.js, which draws the first page, comes last.
set(VLM_UI_SCRIPT
  state.js
  markup.js
  read.js
  api.js
  notices.js
  drafts.js
  session.js
  router.js
  page.js
  content.js
  views/jobs.js
  views/home.js
  views/blog.js
  views/community.js
  views/alerts.js
  views/courses.js
  views/library.js
  views/account.js
  views/about.js
  start.js)
