-- The session benchmarks' rows: a signed-in user, 120 saved jobs and 100 offline notes (the
-- most the session lists), with quotes, backslashes, line breaks and non-ASCII letters, so
-- that the answer is escaped as real text is. Run against a database the program created.
BEGIN IMMEDIATE;
INSERT INTO kv_store(k, v) VALUES('auth_token', 'bench-token'),
  ('user_json', '{"id":42,"name":"Zoë Brandt","email":"zoe@example.org","roles":["member"]}');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)
INSERT INTO saved_jobs(slug, title, employer_name, country, city, salary, sponsorship_badge, apply_url, saved_at)
SELECT 'senior-backend-engineer-' || i,
       'Senior Backend Engineer (C++/Go) – Team "Payments" #' || i,
       'Nordlicht Software GmbH & Co. KG',
       'Germany', 'München',
       '€70,000 – €85,000 per year',
       'Visa sponsorship',
       'https://careers.example.com/jobs/' || i || '/apply?ref=velmora&utm_source=app',
       '2026-01-02 03:04'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
INSERT INTO offline_notes(title, body, created_at)
SELECT 'Interview prep ' || i,
       'Ask about the on-call rota and the "20 % time".' || char(10) ||
       'Bring: passport, certificates, C:\Users\me\cv.pdf' || char(10) ||
       char(9) || 'Salary range: €70k–€85k; relocation? ✓',
       '2026-01-02 03:04'
FROM n;
COMMIT;
