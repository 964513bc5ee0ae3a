/*
 * Probes the upload directory and the database, then turns the two results into an HTTP answer.
 * CheckHealth fills a Health that starts out as failing, so a probe that is not reached counts as
 * failed. HealthAnswer only formats that result and touches neither resource.
 */
#include "web/health_check.h"

#include <exception>
#include <string>

#include "web/data_directory.h"
#include "web/json_text.h"

namespace kelvo::web {

Health CheckHealth(const std::function<DataDirectory&()>& data) {
  Health h;
  DataDirectory* dir = nullptr;
  try {
    dir = &data();
  } catch (const std::exception&) {
    return h;
  }
  h.uploads_writable = dir->UploadsWritable();
  // Runs even when the directory is not writable, so the answer can report both faults at once.
  try {
    // Run logs the database's own words when it fails.
    h.database_answers =
        dir->database().Run([](ServerConnection& c) { return c.Integer("SELECT 1", {}) == 1; });
  } catch (const std::exception&) {
    h.database_answers = false;
  }
  return h;
}

// Both formats describe both parts, whether they work or not. With only the database down, the
// status is 503 and the text starts with "failing", then says that the directory is writable and
// the database does not answer.
WebResponse HealthAnswer(const Health& health, bool json) {
  WebResponse r;
  r.status = health.healthy() ? 200 : 503;
  r.headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
  const char* uploads = health.uploads_writable ? "writable" : "cannot be written";
  const char* database = health.database_answers ? "answers" : "does not answer";
  if (json) {
    r.content_type = "application/json; charset=utf-8";
    r.body = JsonObjectText()
                 .Bool("healthy", health.healthy())
                 .Text("upload_directory", uploads)
                 .Text("database", database)
                 .Done() +
             "\n";
    return r;
  }
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::string(health.healthy() ? "ok" : "failing") + "\nthe upload directory: " + uploads +
           "\nthe server's database: " + database + "\n";
  return r;
}

}  // namespace kelvo::web
